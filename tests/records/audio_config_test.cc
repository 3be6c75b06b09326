// The speech-recognition configuration: exact bytes (they feed the audio
// configuration digest), defaults and the reader rules.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "records/audio_config.h"

namespace corvale::records {
namespace {

const std::string kSha(64, 'f');
const std::string kDefaultDecoding =
    "{\"beam_size\":1,\"initial_prompt\":null,\"no_speech_thold\":0.6,\"logprob_thold\":-1.0,"
    "\"strict_no_speech\":true,\"suppress_blank\":true,\"suppress_nst\":true,"
    "\"temperature_inc\":0.0,\"entropy_thold\":2.4,\"split_sentences\":false}";

std::string whisper_text(std::string_view decoding = "") {
  return "{\"asr\":{\"Whisper\":{\"model_path\":\"/models/ggml-small.bin\",\"model_sha256\":\"" +
         kSha + "\",\"model_revision\":\"v1\",\"license_spdx\":\"MIT\"" + std::string(decoding) +
         "}}}";
}

Result<AudioConfig, json::JsonError> read(std::string_view text) {
  return json::from_json<AudioConfig>(text);
}

std::string written(const AudioConfig& c) {
  std::string out;
  EXPECT_TRUE(write_audio_config(c, out).ok());
  return out;
}

TEST(AudioConfig, MinimalWhisperIsWrittenWithEveryDefault) {
  auto c = read(whisper_text());
  ASSERT_TRUE(c.ok()) << c.error().to_string();
  const auto& w = std::get<WhisperConfig>(c->asr);
  EXPECT_FALSE(w.language.has_value());
  EXPECT_EQ(w.decoding, DecodingOptions{});
  EXPECT_EQ(written(*c),
            "{\"asr\":{\"Whisper\":{\"model_path\":\"/models/ggml-small.bin\",\"model_sha256\":\"" +
                kSha +
                "\",\"language\":null,\"model_revision\":\"v1\",\"license_spdx\":\"MIT\","
                "\"decoding\":" +
                kDefaultDecoding + "}}}");

  // An empty decoding object is the same as none.
  auto empty = read(whisper_text(",\"decoding\":{}"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, *c);
}

TEST(AudioConfig, DecodingGolden) {
  AudioConfig c = read(whisper_text()).value();
  auto& w = std::get<WhisperConfig>(c.asr);
  w.language = "ja";
  w.decoding.beam_size = 5;
  w.decoding.initial_prompt = "先輩、\"おはよう\"";
  w.decoding.no_speech_thold = 1e-7f;
  w.decoding.logprob_thold = -1.5e13f;
  w.decoding.strict_no_speech = false;
  w.decoding.temperature_inc = 0.2f;
  w.decoding.entropy_thold = 1e12f;
  w.decoding.split_sentences = true;
  const std::string text = written(c);
  const std::string decoding =
      "\"decoding\":{\"beam_size\":5,\"initial_prompt\":\"先輩、\\\"おはよう\\\"\","
      "\"no_speech_thold\":1e-7,\"logprob_thold\":-1.5e+13,\"strict_no_speech\":false,"
      "\"suppress_blank\":true,\"suppress_nst\":true,\"temperature_inc\":0.2,"
      "\"entropy_thold\":1000000000000.0,\"split_sentences\":true}}}}";
  ASSERT_GE(text.size(), decoding.size());
  EXPECT_EQ(text.substr(text.size() - decoding.size()), decoding);
  EXPECT_NE(text.find("\"language\":\"ja\""), std::string::npos);

  auto back = read(text);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, c);
}

TEST(AudioConfig, FloatTexts) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1.0f, "1.0"},
      {0.6f, "0.6"},
      {2.4f, "2.4"},
      {-1.0f, "-1.0"},
      {1e13f, "1e+13"},
      {1.5e13f, "1.5e+13"},
      {1e12f, "1000000000000.0"},
      {1e-7f, "1e-7"},
      {-2.5e-7f, "-2.5e-7"},
      {1e-6f, "0.000001"},
      {3.4028235e38f, "3.4028235e+38"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_asr_float(c.value), c.text) << c.text;

  // A float member given as an integer reads as that value and is written
  // back with ".0"; one that is not finite is written null, which the reader
  // refuses.
  auto one = read(whisper_text(",\"decoding\":{\"temperature_inc\":1}"));
  ASSERT_TRUE(one.ok());
  EXPECT_NE(written(*one).find("\"temperature_inc\":1.0,"), std::string::npos);

  AudioConfig c = read(whisper_text()).value();
  std::get<WhisperConfig>(c.asr).decoding.entropy_thold = std::numeric_limits<float>::infinity();
  const std::string text = written(c);
  EXPECT_NE(text.find("\"entropy_thold\":null"), std::string::npos);
  auto refused = read(text);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "invalid type: null, expected f32");
}

TEST(AudioConfig, DecodingReader) {
  auto beam = read(whisper_text(",\"decoding\":{\"beam_size\":5}"));
  ASSERT_TRUE(beam.ok());
  DecodingOptions expected;
  expected.beam_size = 5;
  EXPECT_EQ(std::get<WhisperConfig>(beam->asr).decoding, expected);

  // The recogniser refuses 0 and 9; the reader takes them.
  for (const char* b : {"0", "9", "255"}) {
    auto r = read(whisper_text(std::string(",\"decoding\":{\"beam_size\":") + b + "}"));
    EXPECT_TRUE(r.ok()) << b;
  }

  // The array form: any prefix of the ten members.
  auto arr = read(whisper_text(",\"decoding\":[2,\"p\",0.5]"));
  ASSERT_TRUE(arr.ok()) << arr.error().to_string();
  const auto& d = std::get<WhisperConfig>(arr->asr).decoding;
  EXPECT_EQ(d.beam_size, 2);
  EXPECT_EQ(d.initial_prompt, "p");
  EXPECT_EQ(d.no_speech_thold, 0.5f);
  EXPECT_EQ(d.entropy_thold, 2.4f);

  struct Case {
    std::string decoding;
    std::string message;
  };
  const Case cases[] = {
      {"{\"beam\":2}",
       "unknown field `beam`, expected one of `beam_size`, `initial_prompt`, `no_speech_thold`, "
       "`logprob_thold`, `strict_no_speech`, `suppress_blank`, `suppress_nst`, "
       "`temperature_inc`, `entropy_thold`, `split_sentences`"},
      {"{\"beam_size\":300}", "invalid value: integer `300`, expected u8"},
      {"{\"beam_size\":-1}", "invalid value: integer `-1`, expected u8"},
      {"{\"beam_size\":1,\"beam_size\":1}", "duplicate field `beam_size`"},
      {"{\"no_speech_thold\":\"0.6\"}", "invalid type: string \"0.6\", expected f32"},
      {"null", "invalid type: null, expected struct DecodingOptions"},
      {"[1,null,0.6,-1,true,true,true,0,2.4,false,1]", "trailing characters"},
  };
  for (const Case& c : cases) {
    auto r = read(whisper_text(",\"decoding\":" + c.decoding));
    ASSERT_FALSE(r.ok()) << c.decoding;
    EXPECT_EQ(r.error().message, c.message) << c.decoding;
  }
}

TEST(AudioConfig, WhisperAndAudioReaders) {
  // Unknown keys outside `decoding` are skipped; language null is absent.
  auto skipped = read(whisper_text(",\"language\":null,\"threads\":{\"n\":[4]}"));
  ASSERT_TRUE(skipped.ok()) << skipped.error().to_string();
  EXPECT_EQ(*skipped, read(whisper_text()).value());

  // Arrays: WhisperConfig with five or six values, AudioConfig with one.
  auto five = read("[{\"Whisper\":[\"/m.bin\",\"" + kSha + "\",null,\"v1\",\"MIT\"]}]");
  ASSERT_TRUE(five.ok()) << five.error().to_string();
  EXPECT_EQ(std::get<WhisperConfig>(five->asr).decoding, DecodingOptions{});

  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"{\"asr\":{\"Whisper\":[\"/m.bin\",\"x\",\"v1\",\"MIT\"]}}",
       "invalid length 4, expected struct WhisperConfig with 6 elements"},
      {"{\"asr\":{\"Whisper\":[\"/m.bin\",\"x\",null,\"v1\",\"MIT\",{},1]}}",
       "trailing characters"},
      {"{\"asr\":{\"Whisper\":{\"model_path\":\"/m.bin\"}}}", "missing field `model_sha256`"},
      {"{\"asr\":\"Dummy\"}", "invalid type: unit variant, expected struct variant"},
      {"{\"asr\":\"Whisper\"}", "invalid type: unit variant, expected newtype variant"},
      {"{\"asr\":{\"Dummy\":{}}}", "missing field `segments`"},
      {"{\"asr\":{\"Dummy\":[]}}",
       "invalid length 0, expected struct variant AsrConfig::Dummy with 1 element"},
      {"{\"asr\":{\"Vosk\":{}}}", "unknown variant `Vosk`, expected `Whisper` or `Dummy`"},
      {"{}", "missing field `asr`"},
      {"[]", "invalid length 0, expected struct AudioConfig with 1 element"},
  };
  for (const Case& c : cases) {
    auto r = read(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(AudioConfig, DummyAndTheAudioMember) {
  const AudioConfig dummy{AsrDummy{{{0, 1500, "テスト", 9000}, {1500, 2000, "b", std::nullopt}}}};
  const std::string text = written(dummy);
  EXPECT_EQ(
      text,
      "{\"asr\":{\"Dummy\":{\"segments\":[{\"start_ms\":0,\"end_ms\":1500,\"text\":\"テスト\","
      "\"confidence_bp\":9000},{\"start_ms\":1500,\"end_ms\":2000,\"text\":\"b\","
      "\"confidence_bp\":null}]}}}");
  auto back = read(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, dummy);

  json::Reader null_reader("null");
  std::optional<AudioConfig> none = dummy;
  ASSERT_TRUE(parse_audio_config(null_reader, none).ok());
  EXPECT_FALSE(none.has_value());

  json::Reader r(text);
  std::optional<AudioConfig> some;
  ASSERT_TRUE(parse_audio_config(r, some).ok());
  EXPECT_EQ(some, dummy);

  json::Reader bad("7");
  EXPECT_FALSE(parse_audio_config(bad, some).ok());
}

TEST(AudioConfig, ModelPathThatIsNotUnicodeFailsTheWrite) {
  AudioConfig c = read(whisper_text()).value();
  std::get<WhisperConfig>(c.asr).model_path = "/models/\xed\xa0\x80.bin";  // a surrogate
  std::string out;
  auto r = write_audio_config(c, out);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "path contains invalid UTF-8 characters");
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace corvale::records
