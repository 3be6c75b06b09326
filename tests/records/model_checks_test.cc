// The tagger's configuration and result checks, the OCR line bounds and the
// configuration digests of the tagger and the speech recogniser.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "records/audio_config.h"
#include "records/ocr_line_checks.h"
#include "records/tagger_checks.h"
#include "support/hash_oracles.h"

namespace corvale::records {
namespace {

using corvale::testing::b3sum_of;

// A configuration that passes the check, from which the tests make one change at a time. The tags
// digest is upper-case on purpose, so even the unchanged model covers hex digits in both cases.
ModelConfig model() {
  ModelConfig m;
  m.model_path = "/m/model.onnx";
  m.tags_path = "/m/selected_tags.csv";
  m.runtime_path = "/rt/libonnxruntime.so.1";
  m.model_sha256 = std::string(64, 'a');
  m.tags_sha256 = std::string(64, 'F');
  m.model_revision = "v2.0";
  m.license_spdx = "Apache-2.0";
  return m;
}

// Turns success into "ok" so that one string comparison covers both outcomes. A failure is also
// checked for its kind here, which spares the callers doing so. EXPECT is needed because gtest's
// ASSERT macros only work in functions that return void.
std::string message_of(const Result<void, InferenceError>& r) {
  if (r.ok()) return "ok";
  EXPECT_EQ(r.error().kind, InferenceErrorKind::InvalidModelConfiguration);
  return r.error().message;
}

TEST(ModelManifestCheck, FirstBrokenRuleDecides) {
  struct Case {
    const char* name;
    TaggerConfig config;
    std::string expected;
  };
  // Starts from a new model() on each call, so a change made for one case cannot leak into the
  // next.
  auto with = [](auto change) {
    ModelConfig m = model();
    change(m);
    return TaggerConfig{m};
  };
  // Limits are tested on both sides: 10000 passes and 10001 fails for thresholds, 60000 passes and
  // 60001 fails for the delay. The 60001 case also has an empty tag name, which is refused on its
  // own, so its expected message shows that the delay is checked before the tags.
  const std::vector<Case> cases = {
      {"valid model", TaggerConfig{model()}, "ok"},
      {"upper-case digest", with([](ModelConfig& m) { m.model_sha256 = std::string(64, 'A'); }),
       "ok"},
      {"letter g", with([](ModelConfig& m) { m.model_sha256[10] = 'g'; }),
       std::string(kBadSha256Field)},
      {"63 characters", with([](ModelConfig& m) { m.tags_sha256.pop_back(); }),
       std::string(kBadSha256Field)},
      {"digest before provenance", with([](ModelConfig& m) {
         // Two rules are broken at once, a digest of one character and an empty revision. The
         // digest message is expected, which fixes the order of the checks.
         m.tags_sha256 = "x";
         m.model_revision.clear();
       }),
       std::string(kBadSha256Field)},
      {"no revision", with([](ModelConfig& m) { m.model_revision.clear(); }),
       std::string(kMissingProvenance)},
      {"no licence", with([](ModelConfig& m) { m.license_spdx.clear(); }),
       std::string(kMissingProvenance)},
      {"threshold 10000", with([](ModelConfig& m) { m.thresholds.by_tag["a"] = 10000; }), "ok"},
      {"tag threshold 10001", with([](ModelConfig& m) { m.thresholds.by_tag["a"] = 10001; }),
       std::string(kBadThreshold)},
      {"category threshold 10001",
       with([](ModelConfig& m) { m.thresholds.by_category[9] = 10001; }),
       std::string(kBadThreshold)},
      {"default 10001", with([](ModelConfig& m) { m.thresholds.default_bp = 10001; }),
       std::string(kBadThreshold)},
      {"dummy delay 60000", TaggerConfig{DummyConfig{{{"cat", 9000}}, 60000}}, "ok"},
      {"dummy delay 60001", TaggerConfig{DummyConfig{{{"", 9000}}, 60001}},
       std::string(kTestDelayTooLong)},
      {"dummy bad tags", TaggerConfig{DummyConfig{{{"cat", 1}, {"cat", 2}}, 0}},
       std::string(kBadResultTag)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(message_of(check_model_manifest(c.config)), c.expected) << c.name;
}

TEST(ResultTagCheck, CountNameAndConfidenceRules) {
  std::vector<ResultTag> tags;
  // The names are numbered because repeated names are refused. With 4096 distinct tags at the
  // highest confidence the list is exactly full, and the valid tag added next can fail only on the
  // count.
  for (int i = 0; i < 4096; ++i) tags.emplace_back("tag" + std::to_string(i), 10000);
  EXPECT_EQ(message_of(check_result_tags(tags)), "ok");
  tags.emplace_back("one more", 1);
  EXPECT_EQ(message_of(check_result_tags(tags)), kTooManyResultTags);

  struct Case {
    std::string name;
    uint32_t bp;
    bool ok;
  };
  // The two 猫耳 entries differ in confidence alone, so the second shows that the name is fine and
  // that 10001 is what fails the first. The control character cases reach beyond ASCII: U+0085 is
  // encoded in two bytes, so looking at single bytes below 0x20 would miss it.
  const std::vector<Case> cases = {
      {"", 1, false},
      {std::string(256, 'x'), 1, true},
      {std::string(257, 'x'), 1, false},
      {"tab\there", 1, false},
      {"del\x7f", 1, false},
      {"c1 \xc2\x85", 1, false},      // U+0085
      {"nbsp \xc2\xa0", 1, true},     // U+00A0 is no control character
      {"broken \xe3\x81", 1, false},  // cut UTF-8 sequence
      {"猫耳", 10001, false},
      {"猫耳", 10000, true},
  };
  for (const Case& c : cases) {
    // A list of one tag keeps the count and duplicate rules out of play, leaving the name and the
    // confidence to decide.
    const std::vector<ResultTag> one{{c.name, c.bp}};
    EXPECT_EQ(check_result_tags(one).ok(), c.ok) << c.name << " " << c.bp;
  }
  // Names differ by exact bytes: case matters, repeats do not pass.
  EXPECT_TRUE(check_result_tags(std::vector<ResultTag>{{"Cat", 1}, {"cat", 1}}).ok());
  // The repeated names are not neighbours and have different confidences, so comparing adjacent
  // tags or whole entries would miss them.
  EXPECT_EQ(
      message_of(check_result_tags(std::vector<ResultTag>{{"cat", 1}, {"dog", 1}, {"cat", 2}})),
      kBadResultTag);
}

TEST(OcrLineCheck, BudgetAndBounds) {
  OcrLine good{"RJ01234567", 9000, {{{0, 0}, {10, 0}, {10, 5}, {0, 5}}}};
  EXPECT_TRUE(check_ocr_lines({}).ok());
  // Identical lines may repeat, unlike tags, so copies are enough to fill the budget: 128 pass and
  // the 129th fails.
  std::vector<OcrLine> lines(128, good);
  EXPECT_TRUE(check_ocr_lines(lines).ok());
  lines.push_back(good);
  EXPECT_EQ(message_of(check_ocr_lines(lines)), kOcrLineBudgetExceeded);

  struct Case {
    const char* name;
    void (*change)(OcrLine&);
    bool ok;
  };
  // -0.0f passes because it compares equal to zero. NaN compares false with any number, so a plain
  // "less than zero" test would let it through; it has to be caught separately, as does infinity.
  const Case cases[] = {
      {"4096 bytes", [](OcrLine& l) { l.text = std::string(4096, 'a'); }, true},
      {"4097 bytes", [](OcrLine& l) { l.text = std::string(4097, 'a'); }, false},
      {"confidence 10001", [](OcrLine& l) { l.confidence_bp = 10001; }, false},
      {"negative zero", [](OcrLine& l) { l.quad[2][1] = -0.0f; }, true},
      {"negative", [](OcrLine& l) { l.quad[3][0] = -0.5f; }, false},
      {"nan", [](OcrLine& l) { l.quad[1][1] = std::nanf(""); }, false},
      {"infinite", [](OcrLine& l) { l.quad[0][0] = std::numeric_limits<float>::infinity(); },
       false},
  };
  for (const Case& c : cases) {
    std::vector<OcrLine> two{good, good};
    // Only the second line is changed, so a check that stopped after the first would wrongly
    // report "ok".
    c.change(two[1]);
    auto r = check_ocr_lines(two);
    EXPECT_EQ(message_of(r), c.ok ? "ok" : std::string(kBadOcrLine)) << c.name;
  }
}

TEST(VisionConfigDigest, Blake3OverConfigAndRecipe) {
  for (const TaggerConfig& c : {TaggerConfig{model()}, TaggerConfig{DummyConfig{{{"a", 1}}, 5}}}) {
    std::string text;
    ASSERT_TRUE(write_tagger_config(c, text).ok());
    auto digest = vision_config_digest(c);
    ASSERT_TRUE(digest.ok());
    // The configuration goes into the array as JSON, not as a quoted string, and the recipe string
    // follows it. Any change to the writer's text or to that string therefore gives a new digest.
    EXPECT_EQ(*digest, b3sum_of("[" + text +
                                ",\"video-frames-0.1-0.5-0.9-max-ffmpeg9-coreml-mlprogram-v3\"]"));
  }
  // The channel order alone must change the digest, while the two equal models compared below must
  // agree.
  ModelConfig rgb = model();
  rgb.channel_order = ChannelOrder::Rgb;
  EXPECT_NE(vision_config_digest(TaggerConfig{rgb}).value(),
            vision_config_digest(TaggerConfig{model()}).value());
  EXPECT_EQ(vision_config_digest(TaggerConfig{model()}).value(),
            vision_config_digest(TaggerConfig{model()}).value());
  ModelConfig bad = model();
  // The byte 0xff never occurs in UTF-8, so the path cannot be written as JSON text, and the error
  // is passed on in place of a digest.
  bad.model_path = "/m/\xff.onnx";
  auto failed = vision_config_digest(TaggerConfig{bad});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "path contains invalid UTF-8 characters");
}

// `language` is set here so that the case below which resets it is a real change. The decoding
// settings keep their defaults, from which the beam size and entropy cases depart.
AudioConfig whisper() {
  WhisperConfig w;
  w.model_path = "/asr/ggml-small.bin";
  w.model_sha256 = std::string(64, 'c');
  w.language = "ja";
  w.model_revision = "r1";
  w.license_spdx = "MIT";
  return AudioConfig{w};
}

TEST(AudioRecipeDigest, ArrayTextThenSuffix) {
  std::string text;
  ASSERT_TRUE(write_audio_config(whisper(), text).ok());
  const std::string array =
      "[" + text +
      ",\"audio-v2-keywords-tinysegmenter-0.1.1\",\"cpu\",16000,"
      "\"quiet-cut-v1:26000+-3000+1000:rms300:seam-trim-v1\",25,10,\"yin-0.12\","
      "\"rms-0.0001-0.03\",\"timestamp-ownership-v1\",\"asr-junk-filter-v2\"]";
  auto digest = recipe_identity_audio(whisper());
  ASSERT_TRUE(digest.ok());
  // The suffix is hashed after the closing bracket, outside the array and without quotes, so the
  // hashed bytes as a whole are not one JSON value. The next check makes sure it is not left out.
  EXPECT_EQ(*digest, b3sum_of(array + "free-whole-track-v1"));
  EXPECT_NE(*digest, b3sum_of(array));
  EXPECT_EQ(*digest, recipe_identity_audio(whisper()).value());

  // Any changed field changes the digest.
  std::vector<void (*)(WhisperConfig&)> changes = {
      [](WhisperConfig& w) { w.model_path += "x"; },
      [](WhisperConfig& w) { w.model_revision = "r2"; },
      [](WhisperConfig& w) { w.language.reset(); },
      [](WhisperConfig& w) { w.decoding.beam_size = 5; },
      [](WhisperConfig& w) { w.decoding.entropy_thold = 2.5f; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    // Each round changes one field of a fresh configuration, so a digest that stays the same
    // points to the field at index `i`.
    AudioConfig changed = whisper();
    changes[i](std::get<WhisperConfig>(changed.asr));
    EXPECT_NE(recipe_identity_audio(changed).value(), *digest) << i;
  }
  AudioConfig bad = whisper();
  std::get<WhisperConfig>(bad.asr).model_path = "/asr/\xfe.bin";
  EXPECT_FALSE(recipe_identity_audio(bad).ok());
}

}  // namespace
}  // namespace corvale::records
