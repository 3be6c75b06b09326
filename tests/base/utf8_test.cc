#include "base/utf8.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace corvale {
namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

std::string text_of(std::initializer_list<char32_t> code_points) {
  std::string out;
  for (char32_t cp : code_points) append_utf8(out, cp);
  return out;
}

constexpr char32_t R = 0xFFFD;

// The Unicode standard's examples of U+FFFD substitution of maximal
// subparts (chapter 3, "U+FFFD Substitution of Maximal Subparts"), plus the
// short cases that the decoders of this program used to disagree on.
TEST(Utf8Lossy, ReplacesEachMaximalSubpartOnce) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"the worked example (a cut-off four-byte and three-byte sequence, lone lead and trail)",
       bytes({0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64}),
       text_of({'a', R, R, R, 'b', R, 'c', R, R, 'd'})},
      {"non-shortest forms", bytes({0xC0, 0xAF, 0xE0, 0x80, 0xBF, 0xF0, 0x81, 0x82, 0x41}),
       text_of({R, R, R, R, R, R, R, R, 'A'})},
      {"encoded surrogates", bytes({0xED, 0xA0, 0x80, 0xED, 0xBF, 0xBF, 0xED, 0xAF, 0x41}),
       text_of({R, R, R, R, R, R, R, R, 'A'})},
      {"above U+10FFFF and other ill-formed bytes",
       bytes({0xF4, 0x91, 0x92, 0x93, 0xFF, 0x41, 0x80, 0xBF, 0x42}),
       text_of({R, R, R, R, R, 'A', R, R, 'B'})},
      {"truncated sequences", bytes({0xE1, 0x80, 0xE2, 0xF0, 0x91, 0x92, 0xF1, 0xBF, 0x41}),
       text_of({R, R, R, R, 'A'})},
      {"a cut-off character at the end", bytes({'x', 0xE3, 0x81}), text_of({'x', R})},
      {"a cut-off character alone", bytes({0xE3, 0x81}), text_of({R})},
      {"an overlong slash", bytes({0xC0, 0xAF}), text_of({R, R})},
      {"one encoded surrogate", bytes({0xED, 0xA0, 0x80}), text_of({R, R, R})},
      {"the first value above U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), text_of({R, R, R, R})},
      {"a lone byte between text", bytes({'a', 0xFF, 'b'}), text_of({'a', R, 'b'})},
      {"a lead byte before a well-formed character", bytes({0xE3, 0xE3, 0x83, 0x86}),
       text_of({R, 0x30C6})},
      {"well-formed text of every length", text_of({'a', 0xE9, 0x97F3, 0x1F3B5, 0x10FFFF}),
       text_of({'a', 0xE9, 0x97F3, 0x1F3B5, 0x10FFFF})},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf8_lossy(c.in), c.out);
    EXPECT_TRUE(is_well_formed_utf8(utf8_lossy(c.in)));
  }
}

TEST(Utf8Sequence, ReadsWellFormedSequencesAndRefusesTheRest) {
  struct Case {
    std::string in;
    size_t length;
    char32_t cp;
  };
  const Case cases[] = {
      {"A", 1, 'A'},
      {bytes({0xC3, 0xA9}), 2, 0xE9},
      {bytes({0xE9, 0x9F, 0xB3}), 3, 0x97F3},
      {bytes({0xF0, 0x9F, 0x8E, 0xB5}), 4, 0x1F3B5},
      {bytes({0xF4, 0x8F, 0xBF, 0xBF}), 4, 0x10FFFF},
      {bytes({0xC1, 0xBF}), 0, 0},
      {bytes({0xE0, 0x9F, 0xBF}), 0, 0},
      {bytes({0xED, 0xB0, 0x80}), 0, 0},
      {bytes({0xF0, 0x8F, 0xBF, 0xBF}), 0, 0},
      {bytes({0xE9, 0x9F}), 0, 0},
      {bytes({0x80}), 0, 0},
  };
  for (const Case& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(utf8_sequence(c.in, 0, &cp), c.length) << c.in;
    if (c.length != 0) {
      EXPECT_EQ(cp, c.cp) << c.in;
    }
    EXPECT_EQ(is_well_formed_utf8(c.in), c.length != 0) << c.in;
  }
}

}  // namespace
}  // namespace corvale
