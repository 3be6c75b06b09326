// The worker-side readers of engine configurations and of the shared
// values: defaults of absent fields in the object and the array form, and
// what each reader refuses.
#include <gtest/gtest.h>

#include <string>

#include "json/json.h"
#include "request_test_support.h"
#include "worker/protocol/engine_config_readers.h"
#include "worker/protocol/media_worker_config.h"
#include "worker/protocol/value_readers.h"

namespace corvale::worker {
namespace {

using testing::refusal;

// Reads the whole text with `read`; only whitespace may follow the value.
template <class Read>
auto read_all(std::string_view text, Read read) -> decltype(read(std::declval<json::Reader&>())) {
  // The reader's own error comes first; the end of the text is checked only after a value was
  // read. Input such as `[1] x` therefore fails in finish(), while a bad value is reported with
  // its own message.
  json::Reader r(text);
  auto got = read(r);
  if (got) {
    auto end = r.finish();
    if (!end) return Err{std::move(end).error()};
  }
  return got;
}

// These are the seven members that have no default. The array form below gives the same values by
// position, so both must keep the same order: "m" is the model path and "MIT" the license in each.
constexpr const char* kSevenModelMembers =
    R"({"model_path":"m","tags_path":"t","runtime_path":"r","model_sha256":"a",)"
    R"("tags_sha256":"b","model_revision":"v","license_spdx":"MIT"})";
constexpr const char* kSevenModelValues = R"(["m","t","r","a","b","v","MIT"])";

TEST(TaggerConfigReader, DefaultsOfTheModelInBothForms) {
  // Both forms must give the same result. In the array the defaulted fields come after the seven
  // given values, so the array may simply end early.
  for (const char* model : {kSevenModelMembers, kSevenModelValues}) {
    auto got = read_all(std::string(R"({"Onnx":)") + model + "}", read_tagger_config);
    ASSERT_TRUE(got) << model << ": " << got.error().to_string();
    const auto& m = std::get<records::ModelConfig>(*got);
    EXPECT_EQ(m.model_path, "m");
    EXPECT_EQ(m.license_spdx, "MIT");
    EXPECT_EQ(m.provider, records::ExecutionProvider::Cpu);
    EXPECT_EQ(m.channel_order, records::ChannelOrder::Bgr);
    EXPECT_EQ(m.thresholds.default_bp, 3500u);
    EXPECT_TRUE(m.thresholds.by_category.empty());
    EXPECT_TRUE(m.thresholds.by_tag.empty());
  }
  // A tag is a pair of name and number, and leaving out delay_ms gives 0.
  auto dummy = read_all(R"({"Dummy":{"tags":[["a",1]]}})", read_tagger_config);
  ASSERT_TRUE(dummy);
  EXPECT_EQ(std::get<records::DummyConfig>(*dummy).delay_ms, 0u);
}

// Writer and reader are checked against each other: whatever the writer emits for a full model
// configuration must come back equal, so a member renamed on one side alone fails here.
TEST(TaggerConfigReader, WrittenConfigurationReadsBack) {
  json::Writer w;
  ASSERT_TRUE(records::write_tagger_config(w, testing::model_config()));
  auto got = read_all(w.str(), read_tagger_config);
  ASSERT_TRUE(got) << w.str();
  EXPECT_EQ(*got, records::TaggerConfig{testing::model_config()});
}

TEST(TaggerConfigReader, Refusals) {
  const std::string seven = kSevenModelMembers;
  // With the brace removed, a case can append further members and close the object itself, for
  // example head + `,"provider":"cpu"}`.
  const std::string head = seven.substr(0, seven.size() - 1);  // without the closing brace
  struct Case {
    std::string text;
    const char* message;
  };
  // Some rules behind the cases: variant names are case-sensitive, so "cpu" and "RGB" fail. A
  // repeated member is reported at once, before the missing ones. Thresholds may be absent as a
  // whole, but once given they need default_bp. A second variant in the same object is refused
  // where the closing brace should be. A tag pair with three values gives "trailing characters",
  // one with a single value gives its length.
  const Case cases[] = {
      {R"("Onnx")", "invalid type: unit variant, expected newtype variant"},
      {R"("Tiny")", "unknown variant `Tiny`, expected `Onnx` or `Dummy`"},
      {R"({"Onnx":)" + head + R"(,"channel_order":"RGB"}})",
       "unknown variant `RGB`, expected `Rgb` or `Bgr`"},
      {R"({"Onnx":)" + head + R"(,"provider":"cpu"}})",
       "unknown variant `cpu`, expected one of `Cpu`, `Auto`, `Cuda`, `DirectMl`, `CoreMl`"},
      {R"({"Onnx":{"model_path":"m","tags_path":"t","runtime_path":"r","model_sha256":"a",)"
       R"("tags_sha256":"b","model_revision":"v"}})",
       "missing field `license_spdx`"},
      {R"({"Onnx":{"model_path":"m","model_path":"m"}})", "duplicate field `model_path`"},
      {R"({"Onnx":)" + head + R"(,"thresholds":{"default_bp":1,"by_category":{"x":1}}}})",
       "invalid value: expected key to be a number in quotes"},
      {R"({"Onnx":)" + head + R"(,"thresholds":{"by_tag":{}}}})", "missing field `default_bp`"},
      {R"({"Onnx":)" + seven + R"(,"Dummy":{"tags":[]}})", "expected value"},
      {R"({"Dummy":{"delay_ms":1}})", "missing field `tags`"},
      {R"({"Dummy":{"tags":[["a",1,2]]}})", "trailing characters"},
      {R"({"Dummy":{"tags":[["a"]]}})", "invalid length 1, expected a tuple of size 2"},
      {R"({"Dummy":{"tags":[],"delay_ms":-1}})", "invalid value: integer `-1`, expected u64"},
  };
  // The whole message is compared, so a changed wording fails as well as a wrongly accepted text.
  // The text is printed to tell which case it was.
  for (const auto& c : cases)
    EXPECT_EQ(refusal(read_all(c.text, read_tagger_config)), c.message) << c.text;
}

TEST(TaggerConfigReader, AcceptedValues) {
  const std::string seven = kSevenModelMembers;
  const std::string head = seven.substr(0, seven.size() - 1);
  // A variant without data may also be written as an object holding null, so {"Auto":null} equals
  // "Auto". Category keys are numbers in quotes and reach 4294967295, the largest u32. The unknown
  // member is skipped together with its nested value.
  auto got = read_all(R"({"Onnx":)" + head +
                          R"(,"provider":{"Auto":null},"channel_order":{"Rgb":null},)"
                          R"("thresholds":{"default_bp":1,"by_category":{"4294967295":2},)"
                          R"("by_tag":{"a":3}},"unknown":{"nested":[1]}}})",
                      read_tagger_config);
  ASSERT_TRUE(got) << got.error().to_string();
  const auto& m = std::get<records::ModelConfig>(*got);
  EXPECT_EQ(m.provider, records::ExecutionProvider::Auto);
  EXPECT_EQ(m.channel_order, records::ChannelOrder::Rgb);
  EXPECT_EQ(m.thresholds.by_category.at(4294967295u), 2u);
  EXPECT_EQ(m.thresholds.by_tag.at("a"), 3u);
}

// An Audio configuration with `decoding` given as `decoding_json` (none
// when empty).
std::string whisper_with(std::string_view extra) {
  // The extra text is placed directly after the last required member, so it must be empty or begin
  // with a comma, as in `,"language":null`. The four closing braces end Whisper, asr, Audio and
  // the outer object.
  return std::string(R"({"Audio":{"asr":{"Whisper":{"model_path":"m","model_sha256":"s",)"
                     R"("model_revision":"v","license_spdx":"MIT")") +
         std::string(extra) + "}}}}";
}

records::DecodingOptions decoding_of(const std::string& text) {
  auto got = read_all(text, read_media_worker_config);
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded here
  // and default options are returned, which lets the calling test go on.
  EXPECT_TRUE(got) << text << ": " << (got ? "" : got.error().to_string());
  if (!got) return {};
  // std::get throws if the text held an Ocr configuration or another asr engine, so this helper is
  // for Whisper texts.
  const auto& audio = std::get<records::AudioConfig>(*got);
  return std::get<records::WhisperConfig>(audio.asr).decoding;
}

TEST(MediaWorkerConfigReader, WhisperDefaults) {
  auto got = read_all(whisper_with(""), read_media_worker_config);
  ASSERT_TRUE(got) << got.error().to_string();
  const auto& whisper = std::get<records::WhisperConfig>(std::get<records::AudioConfig>(*got).asr);
  EXPECT_FALSE(whisper.language);
  // The options read from a text without decoding are kept as the reference for the comparisons at
  // the end of this test.
  const records::DecodingOptions d = whisper.decoding;
  EXPECT_EQ(d.beam_size, 1);
  EXPECT_FALSE(d.initial_prompt);
  EXPECT_EQ(d.no_speech_thold, 0.6f);
  EXPECT_EQ(d.logprob_thold, -1.0f);
  EXPECT_TRUE(d.strict_no_speech);
  EXPECT_TRUE(d.suppress_blank);
  EXPECT_TRUE(d.suppress_nst);
  EXPECT_EQ(d.temperature_inc, 0.0f);
  EXPECT_EQ(d.entropy_thold, 2.4f);
  EXPECT_FALSE(d.split_sentences);

  // An empty object must give the same defaults as no decoding at all, so the defaults apply to
  // each field by itself.
  EXPECT_EQ(decoding_of(whisper_with(R"(,"decoding":{})")), d);
  // Setting one field must leave the other nine at their defaults, which comparing the whole
  // struct proves.
  records::DecodingOptions beam5 = d;
  beam5.beam_size = 5;
  EXPECT_EQ(decoding_of(whisper_with(R"(,"decoding":{"beam_size":5})")), beam5);
  // At this level a null language counts as absent and the unknown member "beam" is skipped.
  // Inside decoding the same name is refused, as the Refusals test shows.
  EXPECT_EQ(decoding_of(whisper_with(R"(,"language":null,"beam":9)")), d);
}

TEST(MediaWorkerConfigReader, DecodingValues) {
  // The reader checks the range of the type and not whether a size is sensible: 0 and 200 pass,
  // while 256 is refused because it does not fit in a u8.
  EXPECT_EQ(decoding_of(whisper_with(R"(,"decoding":{"beam_size":0})")).beam_size, 0);
  EXPECT_EQ(decoding_of(whisper_with(R"(,"decoding":{"beam_size":200})")).beam_size, 200);
  // A float field takes a JSON integer, so 3 becomes 3.0. The reverse does not hold: beam_size
  // refuses 2.0.
  EXPECT_EQ(decoding_of(whisper_with(R"(,"decoding":{"entropy_thold":3})")).entropy_thold, 3.0f);
  // An empty prompt is kept as a present, empty string and is not turned into an absent one.
  EXPECT_EQ(decoding_of(whisper_with(R"(,"decoding":{"initial_prompt":""})")).initial_prompt,
            std::optional<std::string>(""));

  auto direct = read_all(R"({"beam_size":7,"split_sentences":true})", read_decoding);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->beam_size, 7);
  EXPECT_TRUE(direct->split_sentences);
}

TEST(MediaWorkerConfigReader, Refusals) {
  // The message lists the ten accepted keys in a fixed order, so adding or moving a field of the
  // decoding options means changing this text too.
  const char* ten_keys =
      "unknown field `beam`, expected one of `beam_size`, `initial_prompt`, `no_speech_thold`, "
      "`logprob_thold`, `strict_no_speech`, `suppress_blank`, `suppress_nst`, "
      "`temperature_inc`, `entropy_thold`, `split_sentences`";
  struct Case {
    std::string text;
    std::string message;
  };
  // Points that are easy to miss: the variant name is judged before its content, so {"Video":{}}
  // fails on the name. A unit variant is refused at both levels, for the worker and for the
  // engine. Decoding may be absent but not null, unlike language. In the Dummy case the unknown
  // "x" is skipped, and the error is then about the missing segments.
  const Case cases[] = {
      {R"("Ocr")", "invalid type: unit variant, expected newtype variant"},
      {R"("Audio")", "invalid type: unit variant, expected newtype variant"},
      {R"("Video")", "unknown variant `Video`, expected `Ocr` or `Audio`"},
      {R"({"Video":{}})", "unknown variant `Video`, expected `Ocr` or `Audio`"},
      {R"(7)", "expected value"},
      {R"({"Audio":{"asr":{"Dummy":{"segments":[]}}},"Ocr":{}})", "expected value"},
      {R"({"Ocr":"Onnx"})", "invalid type: unit variant, expected newtype variant"},
      {R"({"Audio":{"asr":"Whisper"}})", "invalid type: unit variant, expected newtype variant"},
      {R"({"Audio":{"asr":{"Dummy":{"segments":[]},"Whisper":{}}}})", "expected value"},
      {R"({"Audio":{"asr":{"Dummy":{"x":1}}}})", "missing field `segments`"},
      {R"({"Audio":{}})", "missing field `asr`"},
      {whisper_with(R"(,"decoding":null)"), "invalid type: null, expected struct DecodingOptions"},
      {whisper_with(R"(,"decoding":{"beam":5})"), ten_keys},
      {whisper_with(R"(,"decoding":{"beam_size":256})"),
       "invalid value: integer `256`, expected u8"},
      {whisper_with(R"(,"decoding":{"beam_size":-1})"), "invalid value: integer `-1`, expected u8"},
      {whisper_with(R"(,"decoding":{"beam_size":2.0})"),
       "invalid type: floating point `2.0`, expected u8"},
      {whisper_with(R"(,"decoding":{"beam_size":1,"beam_size":1})"), "duplicate field `beam_size`"},
      {whisper_with(R"(,"language":5)"), "invalid type: integer `5`, expected a string"},
      {R"({"Audio":{"asr":{"Whisper":{"model_sha256":"s"}}}})", "missing field `model_path`"},
      {R"({"Audio":{"asr":{"Whisper":["m","s"]}}})",
       "invalid length 2, expected struct WhisperConfig with 6 elements"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal(read_all(c.text, read_media_worker_config)), c.message) << c.text;
}

TEST(MediaWorkerConfigReader, OcrConfiguration) {
  json::Writer w;
  // The value is wrapped twice, a model inside the Ocr variant inside the worker configuration, so
  // the round trip covers both levels of variant.
  const MediaWorkerConfig written{records::OcrConfig{testing::ocr_model_config()}};
  ASSERT_TRUE(write_media_worker_config(w, written));
  auto back = read_all(w.str(), read_media_worker_config);
  ASSERT_TRUE(back) << w.str();
  EXPECT_EQ(*back, written);

  // As an array the model needs all 11 values: recognition_width follows
  // the defaulted provider.
  const std::string ten = R"(["d","ds","r","rs","k","ks","rt","v","MIT","Cpu"])";
  // Ten values end at the provider and leave out the width, which has no default, so the array is
  // refused even though the provider itself could be omitted in the object form.
  EXPECT_EQ(refusal(read_all(R"({"Ocr":{"Onnx":)" + ten + "}}", read_media_worker_config)),
            "invalid length 10, expected struct OcrModelConfig with 11 elements");
  auto eleven = read_all(R"({"Ocr":{"Onnx":["d","ds","r","rs","k","ks","rt","v","MIT","Cpu",9]}})",
                         read_media_worker_config);
  ASSERT_TRUE(eleven) << eleven.error().to_string();

  // In the object form members are found by name, so the provider can be left out without shifting
  // the width, and it becomes Cpu.
  auto no_provider = read_all(
      R"({"Ocr":{"Onnx":{"detection_path":"d","detection_sha256":"ds","recognition_path":"r",)"
      R"("recognition_sha256":"rs","dictionary_path":"k","dictionary_sha256":"ks",)"
      R"("runtime_path":"rt","model_revision":"v","recognition_width":320,"license_spdx":"MIT"}}})",
      read_media_worker_config);
  ASSERT_TRUE(no_provider) << no_provider.error().to_string();
  EXPECT_EQ(std::get<records::OcrModelConfig>(std::get<records::OcrConfig>(*no_provider)).provider,
            records::ExecutionProvider::Cpu);
  EXPECT_EQ(refusal(read_all(R"({"Ocr":{"Dummy":{}}})", read_media_worker_config)),
            "missing field `lines`");
  // An empty refusal text means the input was accepted. The outer array is the Dummy configuration
  // by position and the inner one its empty list of lines.
  EXPECT_EQ(refusal(read_all(R"({"Ocr":{"Dummy":[[]]}})", read_media_worker_config)), "");
}

TEST(ValueReaders, Refusals) {
  // The readers return different types, so each is wrapped in a function from text to refusal
  // message. The lambdas below capture nothing, which is what lets them convert to this plain
  // function pointer.
  struct Case {
    const char* text;
    std::string (*read)(std::string_view);
    const char* message;
  };
  const auto bytes = [](std::string_view t) { return refusal(read_all(t, read_byte_array)); };
  const auto quad = [](std::string_view t) { return refusal(read_all(t, read_ocr_quad)); };
  const auto lines = [](std::string_view t) { return refusal(read_all(t, read_ocr_lines)); };
  const auto segments = [](std::string_view t) {
    return refusal(read_all(t, read_transcript_segments));
  };
  const auto path = [](std::string_view t) { return refusal(read_all(t, read_path_string)); };
  const auto u32 = [](std::string_view t) { return refusal(read_all(t, read_optional_u32)); };
  const auto tags = [](std::string_view t) { return refusal(read_all(t, read_dummy_tags)); };
  // Fixed-size arrays fail in two ways: a value too many gives "trailing characters", one too few
  // gives "invalid length" with the count found. Errors of nested values come through unchanged,
  // so the empty quad inside a line reports length 0. The u32 case is 2^32, one past the largest
  // value.
  const Case cases[] = {
      {"[0,255,256]", bytes, "invalid value: integer `256`, expected u8"},
      {"[-1]", bytes, "invalid value: integer `-1`, expected u8"},
      {"[1.0]", bytes, "invalid type: floating point `1.0`, expected u8"},
      {"\"ab\"", bytes, "invalid type: string \"ab\", expected a sequence"},
      {"[[0,0],[1,0],[1,1],[0,1],[2,2]]", quad, "trailing characters"},
      {"[[0,0],[1,0],[1,1]]", quad, "invalid length 3, expected an array of length 4"},
      {"[[0,0,0],[1,0],[1,1],[0,1]]", quad, "trailing characters"},
      {"[[0],[1,0],[1,1],[0,1]]", quad, "invalid length 1, expected an array of length 2"},
      {R"([{"text":"a","quad":[]}])", lines, "invalid length 0, expected an array of length 4"},
      {R"([{"text":"a","quad":[[0,0],[0,0],[0,0],[0,0]]}])", lines,
       "missing field `confidence_bp`"},
      {R"([[0,10,"a"]])", segments,
       "invalid length 3, expected struct TranscriptSegment with 4 elements"},
      {R"([{"start_ms":0,"text":"a"}])", segments, "missing field `end_ms`"},
      {"5", path, "invalid type: integer `5`, expected path string"},
      {"4294967296", u32, "invalid value: integer `4294967296`, expected u32"},
      {"[[\"a\",1,2]]", tags, "trailing characters"},
      {"[[\"a\",\"1\"]]", tags, "invalid type: string \"1\", expected u32"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.text;
}

TEST(ValueReaders, AcceptedValues) {
  EXPECT_EQ(*read_all("[]", read_byte_array), std::vector<uint8_t>{});
  // Whitespace is allowed around the value and between elements, and 0 and 255 are the two ends of
  // a byte.
  EXPECT_EQ(*read_all(" [0, 255] ", read_byte_array), (std::vector<uint8_t>{0, 255}));
  EXPECT_EQ(*read_all(R"("C:\\x\u0041")", read_path_string), "C:\\xA");
  // Null gives no value while an empty string stays a value, and the two must not be merged.
  EXPECT_EQ(*read_all("null", read_string_or_null), std::nullopt);
  EXPECT_EQ(*read_all(R"("")", read_string_or_null), std::optional<std::string>(""));
  EXPECT_EQ(*read_all("null", read_optional_u32), std::nullopt);
  EXPECT_EQ(*read_all("4294967295", read_optional_u32), std::optional<uint32_t>(4294967295u));
  // Coordinates may be integers, fractions, exponents or negative numbers, and all become floats:
  // 2.5 is the x of the second point, -6 that of the fourth.
  auto quad = read_all("[[0,1],[2.5,3],[4,5e0],[-6,7]]", read_ocr_quad);
  ASSERT_TRUE(quad);
  EXPECT_EQ((*quad)[1][0], 2.5f);
  EXPECT_EQ((*quad)[3][0], -6.0f);
  // The two forms are mixed in one list. The object may give its members in any order and omit the
  // optional one, while the array needs all four values, so its absent confidence is written as
  // null.
  auto segments = read_all(R"([{"text":"a","end_ms":2,"start_ms":1},[3,4,"b",null]])",
                           read_transcript_segments);
  ASSERT_TRUE(segments);
  EXPECT_EQ(*segments, (std::vector<records::TranscriptSegment>{{1, 2, "a", std::nullopt},
                                                                {3, 4, "b", std::nullopt}}));
  EXPECT_EQ(*read_all(R"({"DirectMl":null})", read_execution_provider),
            records::ExecutionProvider::DirectMl);
  EXPECT_EQ(*read_all(R"("Bgr")", read_channel_order), records::ChannelOrder::Bgr);
  // By position the first value is default_bp, and the two maps after it may be left out.
  auto thresholds = read_all("[10]", read_thresholds);
  ASSERT_TRUE(thresholds);
  EXPECT_EQ(thresholds->default_bp, 10u);
}

}  // namespace
}  // namespace corvale::worker
