// OCR lines, the OCR engine configuration and the OCR recipe digest.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "records/ocr_config.h"
#include "records/ocr_line.h"
#include "support/hash_oracles.h"

namespace corvale::records {
namespace {

using corvale::testing::b3sum_of;

// The three digests use different digits, so a writer or reader that swapped two of them would be
// noticed. `provider` is not set, and the tests rely on its default being Cpu.
OcrModelConfig model() {
  OcrModelConfig m;
  m.detection_path = "/data/ai/ocr/det.onnx";
  m.detection_sha256 = std::string(64, '1');
  m.recognition_path = "/data/ai/ocr/rec.onnx";
  m.recognition_sha256 = std::string(64, '2');
  m.dictionary_path = "/data/ai/ocr/dict.txt";
  m.dictionary_sha256 = std::string(64, '3');
  m.runtime_path = "/opt/onnxruntime/libonnxruntime.so.1";
  m.model_revision = "ppocrv5-mobile-2025.05";
  m.license_spdx = "Apache-2.0";
  m.recognition_width = 320;
  return m;
}

// Spells out the expected text by hand in the writer's key order, with `provider` tenth and
// `recognition_width` last. Later tests edit it by searching for pieces such as `320`, so these
// must not turn up earlier in the text.
std::string model_text(std::string_view provider = "Cpu") {
  return "{\"detection_path\":\"/data/ai/ocr/det.onnx\",\"detection_sha256\":\"" +
         std::string(64, '1') +
         "\",\"recognition_path\":\"/data/ai/ocr/rec.onnx\",\"recognition_sha256\":\"" +
         std::string(64, '2') +
         "\",\"dictionary_path\":\"/data/ai/ocr/dict.txt\",\"dictionary_sha256\":\"" +
         std::string(64, '3') +
         "\",\"runtime_path\":\"/opt/onnxruntime/libonnxruntime.so.1\","
         "\"model_revision\":\"ppocrv5-mobile-2025.05\",\"license_spdx\":\"Apache-2.0\","
         "\"provider\":\"" +
         std::string(provider) + "\",\"recognition_width\":320}";
}

// finish() runs only after a successful read, so that the first error is the one reported.
// `status` is overwritten on each call, and the lines are returned even on failure, so callers
// have to look at `status` first.
std::vector<OcrLine> read_lines(std::string_view text, json::Status& status) {
  json::Reader r(text);
  std::vector<OcrLine> out;
  status = read_ocr_lines(r, out);
  if (status.ok()) status = r.finish();
  return out;
}

TEST(OcrLine, GoldenAndWholePixelQuad) {
  // The numbers cover three written forms: whole values get ".0", 0.5 stays plain, and very small
  // or large values use an exponent. Quotes in the text are escaped, while the Japanese characters
  // are written as they are.
  OcrLine line{"RJ01234567 \"体験版\"", 9731, {{{0, 0}, {12, 0}, {12, 0.5f}, {1e-7f, 1e13f}}}};
  std::string out;
  write_ocr_line(out, line);
  EXPECT_EQ(out,
            "{\"text\":\"RJ01234567 \\\"体験版\\\"\",\"confidence_bp\":9731,"
            "\"quad\":[[0.0,0.0],[12.0,0.0],[12.0,0.5],[1e-7,1e13]]}");

  // Whole pixel values given as integers read as the same floats and are
  // written back with ".0".
  json::Status s;
  // The keys are in reverse order and the unknown `angle` is skipped with its nested array.
  // Confidence 10001 is read without complaint: the reader checks the type, and the limit of 10000
  // belongs to check_ocr_lines.
  auto lines = read_lines(
      "[{\"quad\":[[3,4],[100,4],[100,20],[3,20]],\"confidence_bp\":10001,"
      "\"text\":\"x\",\"angle\":{\"deg\":[0]}}]",
      s);
  ASSERT_TRUE(s.ok()) << s.error().to_string();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].confidence_bp, 10001u);
  out.clear();
  write_ocr_line(out, lines[0]);
  EXPECT_EQ(out,
            "{\"text\":\"x\",\"confidence_bp\":10001,"
            "\"quad\":[[3.0,4.0],[100.0,4.0],[100.0,20.0],[3.0,20.0]]}");

  // By position the elements are text, confidence and quad. Comparing with `lines` shows that both
  // forms give the same value.
  auto arr = read_lines("[[\"x\",10001,[[3,4],[100,4],[100,20],[3,20]]]]", s);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(arr, lines);

  EXPECT_TRUE(read_lines("[]", s).empty());
  EXPECT_TRUE(s.ok());

  // A coordinate that is not finite is written null and cannot be read back.
  line.quad[1][0] = std::numeric_limits<float>::infinity();
  out.clear();
  write_ocr_line(out, line);
  EXPECT_NE(out.find("[null,0.0]"), std::string::npos);
  // The brackets are needed because the reader takes a list of lines. The null then fails as a
  // coordinate, since an f32 must be a number.
  read_lines("[" + out + "]", s);
  EXPECT_FALSE(s.ok());
}

TEST(OcrLine, RefusedLines) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A quad needs exactly four corners of two numbers. Three corners give a length error, but a
  // third number in a corner is reported as trailing characters. 4294967296 is 2 to the power 32,
  // one more than a u32 can hold.
  const Case cases[] = {
      {"[{\"text\":\"x\",\"confidence_bp\":1,\"quad\":[[0,0],[1,0],[1,1]]}]",
       "invalid length 3, expected an array of length 4"},
      {"[{\"text\":\"x\",\"confidence_bp\":1,\"quad\":[[0,0,0],[1,0],[1,1],[0,1]]}]",
       "trailing characters"},
      {"[{\"text\":\"x\",\"confidence_bp\":1,\"quad\":[[0,null],[1,0],[1,1],[0,1]]}]",
       "invalid type: null, expected f32"},
      {"[{\"text\":\"x\",\"confidence_bp\":4294967296,\"quad\":[[0,0],[1,0],[1,1],[0,1]]}]",
       "invalid value: integer `4294967296`, expected u32"},
      {"[{\"text\":\"x\",\"quad\":[[0,0],[1,0],[1,1],[0,1]]}]", "missing field `confidence_bp`"},
      {"[[\"x\",1]]", "invalid length 2, expected struct OcrLine with 3 elements"},
      {"{}", "invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) {
    json::Status s;
    read_lines(c.text, s);
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.error().message, c.message) << c.text;
  }
}

TEST(OcrConfig, WriterGoldens) {
  std::string out;
  ASSERT_TRUE(write_ocr_config(OcrConfig{model()}, out).ok());
  EXPECT_EQ(out, "{\"Onnx\":" + model_text() + "}");

  OcrModelConfig cuda = model();
  // DirectMl is the only difference from model(), so only the provider's name may change in the
  // text.
  cuda.provider = ExecutionProvider::DirectMl;
  out.clear();
  ASSERT_TRUE(write_ocr_config(OcrConfig{cuda}, out).ok());
  EXPECT_EQ(out, "{\"Onnx\":" + model_text("DirectMl") + "}");

  out.clear();
  // A dummy without lines still writes its `lines` key with an empty array.
  ASSERT_TRUE(write_ocr_config(OcrConfig{OcrDummy{}}, out).ok());
  EXPECT_EQ(out, "{\"Dummy\":{\"lines\":[]}}");

  OcrDummy dummy{{OcrLine{"a", 5, {{{1, 2}, {3, 2}, {3, 4}, {1, 4}}}}}};
  out.clear();
  ASSERT_TRUE(write_ocr_config(OcrConfig{dummy}, out).ok());
  EXPECT_EQ(out,
            "{\"Dummy\":{\"lines\":[{\"text\":\"a\",\"confidence_bp\":5,"
            "\"quad\":[[1.0,2.0],[3.0,2.0],[3.0,4.0],[1.0,4.0]]}]}}");

  // `out` still holds the dummy with one line, so this reads back exactly what was just written.
  // The comparison covers the choice of variant as well as the line.
  json::Reader r(out);
  OcrConfig back;
  ASSERT_TRUE(read_ocr_config(r, back).ok());
  EXPECT_EQ(back, OcrConfig{dummy});
}

TEST(OcrConfig, PathThatIsNotUnicodeFailsTheWrite) {
  OcrModelConfig m = model();
  m.dictionary_path = "/data/\xff\xfe/dict.txt";
  // The starting text makes a partial write visible. The bad path is the fifth key, so a writer
  // that appended straight to `out` would already have added four fields before failing.
  std::string out = "kept";
  auto r = write_ocr_config(OcrConfig{m}, out);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "path contains invalid UTF-8 characters");
  EXPECT_EQ(out, "kept");
  // The digest is taken over the written configuration, so it cannot exist when the write fails.
  EXPECT_FALSE(recipe_identity_ocr(OcrConfig{m}).ok());
}

TEST(OcrConfig, ModelConfigReader) {
  // finish() is called after a good read so that text left over after the object is an error too.
  // The configuration is returned in either case, but is meaningful only when the status is ok.
  auto parse = [](std::string_view text) {
    json::Reader r(text);
    OcrModelConfig out;
    auto s = parse_ocr_model_config(r, out);
    if (s.ok()) s = r.finish();
    return std::make_pair(std::move(s), out);
  };
  // Without `provider`: Cpu, written back in tenth place.
  std::string without = model_text();
  // 17 is the length of `,"provider":"Cpu"` with its leading comma. The unknown key put in its
  // place must be skipped without disturbing the default.
  without.replace(without.find(",\"provider\":\"Cpu\""), 17, ",\"extra\":[{\"k\":null}]");
  auto [ok, m] = parse(without);
  ASSERT_TRUE(ok.ok()) << ok.error().to_string();
  EXPECT_EQ(m, model());
  std::string out;
  ASSERT_TRUE(write_ocr_config(OcrConfig{m}, out).ok());
  EXPECT_EQ(out, "{\"Onnx\":" + model_text() + "}");

  // Width 47 and 2049 read (the worker's configuration step refuses them).
  std::string narrow = model_text();
  narrow.replace(narrow.find("320"), 3, "47");
  EXPECT_EQ(parse(narrow).second.recognition_width, 47u);

  // The array form: provider may be given; the width may not be left off.
  const std::string head = "[\"d\",\"1\",\"r\",\"2\",\"t\",\"3\",\"rt\",\"rev\",\"MIT\"";
  // `head` holds nine strings, so "Cuda" is the tenth element and 64 the eleventh. One-character
  // digests are accepted here, as the reader does not check their length.
  auto [arr_ok, arr] = parse(head + ",\"Cuda\",64]");
  ASSERT_TRUE(arr_ok.ok()) << arr_ok.error().to_string();
  EXPECT_EQ(arr.provider, ExecutionProvider::Cuda);
  EXPECT_EQ(arr.recognition_width, 64u);

  // Takes `text` by value, so the caller's string is untouched. `from` must be present, because
  // replace() throws when find() returns npos.
  auto replace = [](std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    std::string message;
  };
  // The default provider applies only when the key is absent: an explicit null is refused. Names
  // are case-sensitive, so `cpu` is unknown. In the duplicate case the inserted `model_revision`
  // comes first and the original one triggers the error.
  const Case cases[] = {
      {replace(model_text(), ",\"recognition_width\":320", ""),
       "missing field `recognition_width`"},
      {replace(model_text(), "\"Cpu\"", "null"), "expected value"},
      {replace(model_text(), "\"Cpu\"", "\"cpu\""),
       "unknown variant `cpu`, expected one of `Cpu`, `Auto`, `Cuda`, `DirectMl`, `CoreMl`"},
      {replace(model_text(), "320", "4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {replace(model_text(), "\"runtime_path\"", "\"model_revision\":\"x\",\"runtime_path\""),
       "duplicate field `model_revision`"},
      // The provider takes its default; the width is the element found missing.
      {head + "]", "invalid length 10, expected struct OcrModelConfig with 11 elements"},
      {head + ",\"Cpu\"]", "invalid length 10, expected struct OcrModelConfig with 11 elements"},
      {head + ",\"Cpu\",1,2]", "trailing characters"},
  };
  for (const Case& c : cases) {
    auto [s, _] = parse(c.text);
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.error().message, c.message) << c.text;
  }
}

TEST(OcrConfig, ProviderReadsFromNameOrUnitObject) {
  // A variant without data can be given as its bare name or as an object whose value is null.
  // Writing uses the bare name.
  for (const char* text : {"\"CoreMl\"", "{\"CoreMl\":null}"}) {
    auto r = json::from_json<ExecutionProvider>(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(*r, ExecutionProvider::CoreMl);
  }
  EXPECT_EQ(json::to_json(ExecutionProvider::Auto), "\"Auto\"");
}

TEST(OcrConfig, RecipeDigestMatchesB3sum) {
  // An ONNX model and an empty dummy go through the same recipe words, so the digest has the same
  // layout for both variants.
  for (const OcrConfig& c : {OcrConfig{model()}, OcrConfig{OcrDummy{}}}) {
    std::string text;
    ASSERT_TRUE(write_ocr_config(c, text).ok());
    // The hashed bytes: an array of the configuration itself (not quoted),
    // then the four recipe words.
    const std::string hashed = "[" + text +
                               ",\"ppocr-mobile-v1\",\"db-pca-expand-1.5\",\"ctc-blank0\","
                               "\"bgr-det-rec-minus1to1-v2\"]";
    auto digest = recipe_identity_ocr(c);
    ASSERT_TRUE(digest.ok());
    // BLAKE3 gives 32 bytes by default, which makes 64 hex characters.
    EXPECT_EQ(digest->size(), 64u);
    EXPECT_EQ(*digest, b3sum_of(hashed));
  }
  OcrModelConfig other = model();
  // A width one pixel larger is enough to need a new digest, since the width is part of the hashed
  // text.
  other.recognition_width = 321;
  EXPECT_NE(recipe_identity_ocr(OcrConfig{other}).value(),
            recipe_identity_ocr(OcrConfig{model()}).value());
}

}  // namespace
}  // namespace corvale::records
