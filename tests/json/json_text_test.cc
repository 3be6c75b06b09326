/*
 * Pins the exact text that the writer appends for floats and for quoted strings. Fixed tables
 * cover the notation and the escapes, and a random sweep checks that a float's text parses back to
 * the same bits.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>

namespace corvale::json {
namespace {

std::string f32(float v) {
  std::string out;
  append_f32(out, v);
  return out;
}

TEST(JsonTextTest, FloatForms) {
  // Whole numbers keep a ".0". Plain notation still holds at 1e12 and 1e-6, while 1e13 and 1e-7
  // take an exponent.
  const std::vector<std::pair<float, std::string>> cases = {
      {0.0f, "0.0"},         {-0.0f, "-0.0"},
      {12.0f, "12.0"},       {0.5f, "0.5"},
      {-1.0f, "-1.0"},       {0.6f, "0.6"},
      {2.4f, "2.4"},         {0.1f, "0.1"},
      {123.456f, "123.456"}, {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},       {1.5e13f, "1.5e13"},
      {1e-6f, "0.000001"},   {1.5e-6f, "0.0000015"},
      {1e-7f, "1e-7"},       {3.4028235e38f, "3.4028235e38"},
      {1e-45f, "1e-45"},     {16777216.0f, "16777216.0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(f32(value), text) << text;
}

TEST(JsonTextTest, FloatsReadBackExactly) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    uint32_t bits = static_cast<uint32_t>(rng());
    float v;
    std::memcpy(&v, &bits, sizeof v);
    // Random bits also form infinities and NaNs, which have no JSON number.
    if (!std::isfinite(v)) continue;
    std::string text = f32(v);
    float back = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(res.ec, std::errc()) << text;
    // Comparing bytes tells -0.0 from 0.0, which == would not.
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
  }
}

TEST(JsonTextTest, StringEscapes) {
  std::string out;
  append_escaped(out, "a\"b\\c\b\f\n\r\t\x1f\x7f/é");
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u001f\x7f/é\"");
  out.clear();
  // The explicit length keeps the NUL, since a plain literal would end before it.
  append_escaped(out, std::string_view("\0", 1));
  EXPECT_EQ(out, "\"\\u0000\"");
}

}  // namespace
}  // namespace corvale::json
