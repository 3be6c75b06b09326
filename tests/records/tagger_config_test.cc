// The image tagger's configuration: exact bytes, defaults, threshold maps and
// the reader rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "records/tagger_config.h"

namespace corvale::records {
namespace {

const std::string kModelSha(64, 'a');
const std::string kTagsSha(64, 'B');

// A ModelConfig object with only its seven required members.
std::string minimal_text(std::string_view extra = "") {
  return "{\"model_path\":\"/m/model.onnx\",\"tags_path\":\"/m/selected_tags.csv\","
         "\"runtime_path\":\"/rt/libonnxruntime.so.1\",\"model_sha256\":\"" +
         kModelSha + "\",\"tags_sha256\":\"" + kTagsSha +
         "\",\"model_revision\":\"v2.0\",\"license_spdx\":\"Apache-2.0\"" + std::string(extra) +
         "}";
}

Result<ModelConfig, json::JsonError> read_model(std::string_view text) {
  return json::from_json<ModelConfig>(text);
}

std::string written(const TaggerConfig& c) {
  std::string out;
  EXPECT_TRUE(write_tagger_config(c, out).ok());
  return out;
}

TEST(TaggerConfig, MinimalModelConfigIsWrittenWithEveryDefault) {
  auto m = read_model(minimal_text());
  ASSERT_TRUE(m.ok()) << m.error().to_string();
  EXPECT_EQ(m->provider, ExecutionProvider::Cpu);
  EXPECT_EQ(m->channel_order, ChannelOrder::Bgr);
  EXPECT_EQ(m->thresholds, Thresholds{});
  EXPECT_EQ(m->thresholds.default_bp, 3500u);

  const std::string golden =
      "{\"Onnx\":{\"model_path\":\"/m/model.onnx\",\"tags_path\":\"/m/selected_tags.csv\","
      "\"runtime_path\":\"/rt/libonnxruntime.so.1\",\"model_sha256\":\"" +
      kModelSha + "\",\"tags_sha256\":\"" + kTagsSha +
      "\",\"model_revision\":\"v2.0\",\"license_spdx\":\"Apache-2.0\",\"provider\":\"Cpu\","
      "\"channel_order\":\"Bgr\",\"thresholds\":{\"default_bp\":3500,\"by_category\":{},"
      "\"by_tag\":{}}}}";
  EXPECT_EQ(written(TaggerConfig{*m}), golden);

  json::Reader r(golden);
  TaggerConfig back;
  ASSERT_TRUE(read_tagger_config(r, back).ok());
  EXPECT_EQ(back, TaggerConfig{*m});
}

TEST(TaggerConfig, ThresholdMapsAreWrittenInKeyOrder) {
  ModelConfig m = read_model(minimal_text()).value();
  m.provider = ExecutionProvider::Cuda;
  m.channel_order = ChannelOrder::Rgb;
  m.thresholds.default_bp = 5000;
  m.thresholds.by_category[9] = 10000;
  m.thresholds.by_category[0] = 3000;
  m.thresholds.by_category[4] = 8500;
  m.thresholds.by_tag["猫"] = 1;
  m.thresholds.by_tag["a\"b\t"] = 2;
  m.thresholds.by_tag["Z"] = 3;
  const std::string text = written(TaggerConfig{m});
  const std::string tail =
      "\"provider\":\"Cuda\",\"channel_order\":\"Rgb\",\"thresholds\":{\"default_bp\":5000,"
      "\"by_category\":{\"0\":3000,\"4\":8500,\"9\":10000},"
      "\"by_tag\":{\"Z\":3,\"a\\\"b\\t\":2,\"猫\":1}}}}";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  json::Reader r(text);
  TaggerConfig back;
  ASSERT_TRUE(read_tagger_config(r, back).ok());
  EXPECT_EQ(back, TaggerConfig{m});
}

TEST(TaggerConfig, ThresholdsReader) {
  auto thresholds = [](std::string_view t) {
    return read_model(minimal_text(std::string(",\"thresholds\":") + std::string(t)));
  };
  auto only_default = thresholds("{\"default_bp\":5000}");
  ASSERT_TRUE(only_default.ok());
  EXPECT_EQ(only_default->thresholds, (Thresholds{5000, {}, {}}));

  // A key repeated inside a map: the later value wins.
  auto repeated = thresholds(
      "{\"by_category\":{\"4\":1,\"4\":2},\"by_tag\":{\"x\":1,\"x\":7},\"default_bp\":0}");
  ASSERT_TRUE(repeated.ok()) << repeated.error().to_string();
  EXPECT_EQ(repeated->thresholds.by_category.at(4), 2u);
  EXPECT_EQ(repeated->thresholds.by_tag.at("x"), 7u);

  auto arr = thresholds("[100,{\"1\":2}]");
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(arr->thresholds, (Thresholds{100, {{1, 2}}, {}}));

  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"{}", "missing field `default_bp`"},
      {"{\"default_bp\":1,\"by_category\":{\"04\":1}}", "invalid number"},
      {"{\"default_bp\":1,\"by_category\":{\"-1\":1}}",
       "invalid value: integer `-1`, expected u32"},
      {"{\"default_bp\":1,\"by_category\":{\"4294967296\":1}}",
       "invalid value: integer `4294967296`, expected u32"},
      {"{\"default_bp\":1,\"by_category\":{\" 4\":1}}",
       "invalid value: expected key to be a number in quotes"},
      {"{\"default_bp\":1,\"by_category\":{\"cat\":1}}",
       "invalid value: expected key to be a number in quotes"},
      {"{\"default_bp\":1,\"by_tag\":{\"x\":-1}}", "invalid value: integer `-1`, expected u32"},
      {"{\"default_bp\":1,\"by_tag\":{\"x\":0.5}}",
       "invalid type: floating point `0.5`, expected u32"},
      {"{\"default_bp\":1,\"default_bp\":2}", "duplicate field `default_bp`"},
      {"[]", "invalid length 0, expected struct Thresholds with 3 elements"},
      {"[1,{},{},1]", "trailing characters"},
  };
  for (const Case& c : cases) {
    auto r = thresholds(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(TaggerConfig, ModelConfigReaderRules) {
  auto with_unknown = read_model(minimal_text(",\"notes\":{\"a\":[1,2,null]},\"x\":null"));
  ASSERT_TRUE(with_unknown.ok());
  EXPECT_EQ(*with_unknown, read_model(minimal_text()).value());

  auto rgb = read_model(minimal_text(",\"channel_order\":\"Rgb\",\"provider\":{\"Auto\":null}"));
  ASSERT_TRUE(rgb.ok()) << rgb.error().to_string();
  EXPECT_EQ(rgb->channel_order, ChannelOrder::Rgb);
  EXPECT_EQ(rgb->provider, ExecutionProvider::Auto);

  auto arr = read_model("[\"m\",\"t\",\"r\",\"1\",\"2\",\"v\",\"MIT\"]");
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(arr->thresholds.default_bp, 3500u);

  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {minimal_text(",\"channel_order\":\"rgb\""),
       "unknown variant `rgb`, expected `Rgb` or `Bgr`"},
      {minimal_text(",\"thresholds\":{}"), "missing field `default_bp`"},
      {minimal_text(",\"model_path\":\"again\""), "duplicate field `model_path`"},
      {"{\"model_path\":\"m\"}", "missing field `tags_path`"},
      {"[\"m\",\"t\",\"r\",\"1\",\"2\",\"v\"]",
       "invalid length 6, expected struct ModelConfig with 10 elements"},
      {"[\"m\",\"t\",\"r\",\"1\",\"2\",\"v\",\"MIT\",\"Cpu\",\"Bgr\",[0],1]",
       "trailing characters"},
  };
  for (const Case& c : cases) {
    auto r = read_model(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(TaggerConfig, VisionMemberMayBeNull) {
  {
    json::Reader r("null");
    std::optional<ModelConfig> out = ModelConfig{};
    ASSERT_TRUE(parse_tagger_config(r, out).ok());
    EXPECT_FALSE(out.has_value());
  }
  {
    const std::string text = minimal_text();
    json::Reader r(text);
    std::optional<ModelConfig> out;
    ASSERT_TRUE(parse_tagger_config(r, out).ok());
    EXPECT_TRUE(out.has_value());
  }
  json::Reader r("\"Onnx\"");
  std::optional<ModelConfig> out;
  EXPECT_FALSE(parse_tagger_config(r, out).ok());
}

TEST(TaggerConfig, DummyConfig) {
  auto d = json::from_json<TaggerConfig>("{\"Dummy\":{\"tags\":[[\"1girl\",9000]]}}");
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  EXPECT_EQ(std::get<DummyConfig>(*d), (DummyConfig{{{"1girl", 9000}}, 0}));
  EXPECT_EQ(written(*d), "{\"Dummy\":{\"tags\":[[\"1girl\",9000]],\"delay_ms\":0}}");

  const DummyConfig escaped{{{"say \"hi\"\there", 1}, {"猫耳", 2}}, 60000};
  EXPECT_EQ(written(TaggerConfig{escaped}),
            "{\"Dummy\":{\"tags\":[[\"say \\\"hi\\\"\\there\",1],[\"猫耳\",2]],"
            "\"delay_ms\":60000}}");

  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"{\"Dummy\":{\"delay_ms\":1}}", "missing field `tags`"},
      {"{\"Dummy\":{\"tags\":[],\"delay_ms\":-1}}", "invalid value: integer `-1`, expected u64"},
      {"{\"Dummy\":[]}", "invalid length 0, expected struct DummyConfig with 2 elements"},
      {"\"Dummy\"", "invalid type: unit variant, expected newtype variant"},
      {"{\"Fake\":{}}", "unknown variant `Fake`, expected `Onnx` or `Dummy`"},
  };
  for (const Case& c : cases) {
    auto r = json::from_json<TaggerConfig>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(TaggerConfig, PathThatIsNotUnicodeFailsTheWrite) {
  ModelConfig m = read_model(minimal_text()).value();
  m.tags_path = std::string("/m/\xc0\xaf.csv");  // an overlong form of "/"
  std::string out;
  auto r = write_tagger_config(TaggerConfig{m}, out);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "path contains invalid UTF-8 characters");
  EXPECT_TRUE(out.empty());

  json::Writer w;
  EXPECT_FALSE(write_tagger_config(w, TaggerConfig{m}).ok());
  EXPECT_TRUE(w.str().empty());
}

}  // namespace
}  // namespace corvale::records
