// The semantic model configuration ("semantic.json"): exact bytes and a
// reader that refuses unknown keys.
#include <gtest/gtest.h>

#include <string>

#include "records/semantic_config.h"

namespace corvale::records::semantic {
namespace {

Config sample() {
  return Config{"/ai/siglip/vision.onnx",  "/ai/siglip/text.onnx", "/ai/siglip/tokenizer.json",
                "/rt/libonnxruntime.so.1", std::string(64, '1'),   std::string(64, '2'),
                std::string(64, '3'),      "siglip-base-2024",     "Apache-2.0"};
}

std::string sample_text() {
  return "{\"vision_path\":\"/ai/siglip/vision.onnx\",\"text_path\":\"/ai/siglip/text.onnx\","
         "\"tokenizer_path\":\"/ai/siglip/tokenizer.json\","
         "\"runtime_path\":\"/rt/libonnxruntime.so.1\",\"vision_sha256\":\"" +
         std::string(64, '1') + "\",\"text_sha256\":\"" + std::string(64, '2') +
         "\",\"tokenizer_sha256\":\"" + std::string(64, '3') +
         "\",\"revision\":\"siglip-base-2024\",\"license_spdx\":\"Apache-2.0\"}";
}

TEST(SemanticConfig, GoldenAndRoundTrip) {
  std::string out;
  ASSERT_TRUE(write_semantic_config(sample(), out).ok());
  EXPECT_EQ(out, sample_text());
  auto back = parse_semantic_config(out);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, sample());

  // A Windows path keeps its reverse solidi, each doubled; the solidus is
  // never escaped.
  Config windows = sample();
  windows.vision_path = "C:\\ai\\vision.onnx";
  out.clear();
  ASSERT_TRUE(write_semantic_config(windows, out).ok());
  EXPECT_TRUE(out.starts_with("{\"vision_path\":\"C:\\\\ai\\\\vision.onnx\",\"text_path\":\"/ai/"))
      << out;
  EXPECT_EQ(parse_semantic_config(out).value(), windows);

  auto arr = parse_semantic_config("[\"v\",\"t\",\"k\",\"r\",\"1\",\"2\",\"3\",\"rev\",\"MIT\"]");
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(arr->license_spdx, "MIT");
}

TEST(SemanticConfig, RefusedFiles) {
  auto replace = [](std::string_view from, std::string_view to) {
    std::string t = sample_text();
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {replace("{", "{\"notes\":\"\","),
       "unknown field `notes`, expected one of `vision_path`, `text_path`, `tokenizer_path`, "
       "`runtime_path`, `vision_sha256`, `text_sha256`, `tokenizer_sha256`, `revision`, "
       "`license_spdx`"},
      {replace(",\"tokenizer_sha256\":\"" + std::string(64, '3') + "\"", ""),
       "missing field `tokenizer_sha256`"},
      {replace("{", "{\"revision\":\"a\","), "duplicate field `revision`"},
      {replace("\"Apache-2.0\"", "null"), "invalid type: null, expected a string"},
      {"[\"v\",\"t\",\"k\",\"r\",\"1\",\"2\",\"3\",\"rev\"]",
       "invalid length 8, expected struct Config with 9 elements"},
      {"[\"v\",\"t\",\"k\",\"r\",\"1\",\"2\",\"3\",\"rev\",\"MIT\",\"x\"]", "trailing characters"},
      {"\"v\"", "invalid type: string \"v\", expected struct Config"},
  };
  for (const Case& c : cases) {
    auto r = parse_semantic_config(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(SemanticConfig, PathThatIsNotUnicodeFailsTheWrite) {
  Config c = sample();
  c.runtime_path = "/rt/\x80lib.so";
  std::string out;
  auto r = write_semantic_config(c, out);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "path contains invalid UTF-8 characters");
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace corvale::records::semantic
