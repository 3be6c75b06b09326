// The shared Unicode helpers: lossy decoding, the character properties the
// text rules rely on, NFKC with full lower-casing, and trimming.
#include "text/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvale::text {
namespace {

TEST(Unicode, DecodesLossilyAndEncodesBack) {
  EXPECT_EQ(decode_utf8("aあ😀"), U"aあ😀");
  EXPECT_EQ(to_utf8(U"aあ😀"), "aあ😀");
  // A cut-off sequence is one U+FFFD; an encoded surrogate three.
  EXPECT_EQ(decode_utf8("x\xE3\x81y"), U"x\uFFFDy");
  EXPECT_EQ(decode_utf8("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(count_scalars("日本語abc"), 6u);
}

TEST(Unicode, PropertiesFollowTheUnicodeData) {
  struct Case {
    char32_t c;
    bool space, alpha, numeric;
  };
  const Case cases[] = {
      {U' ', true, false, false},      {U'\u3000', true, false, false},
      {U'\u0085', true, false, false}, {U'\u200B', false, false, false},
      {U'a', false, true, false},      {U'あ', false, true, false},
      {U'ー', false, true, false},     {U'漢', false, true, false},
      {U'7', false, false, true},      {U'Ⅻ', false, true, true},  // Nl, also Alphabetic
      {U'²', false, false, true},      {U'、', false, false, false},
      {U'！', false, false, false},    {U'♪', false, false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(is_white_space(k.c), k.space) << static_cast<uint32_t>(k.c);
    EXPECT_EQ(is_alphabetic(k.c), k.alpha) << static_cast<uint32_t>(k.c);
    EXPECT_EQ(is_numeric(k.c), k.numeric) << static_cast<uint32_t>(k.c);
  }
}

TEST(Unicode, NfkcAndFullLowerCase) {
  EXPECT_EQ(lower_full(nfkc(U"ＡＢＣ１２")), U"abc12");
  EXPECT_EQ(nfkc(U"㍻"), U"平成");
  EXPECT_EQ(nfkc(U"ｶﾞ"), U"ガ");
  // Full mapping: one character may become two.
  EXPECT_EQ(lower_full(U"İ"), U"i\u0307");
  EXPECT_EQ(lower_full(U"ABC"), U"abc");
}

// The lower-casing a character at a time: every character alone maps as
// ICU's string mapping maps it (lower_full calls ICU for any non-ASCII
// text), and says it is unchanged exactly when it is; texts where the
// context or the encoding matters go to ICU whole.
TEST(Unicode, LowerCaseACharacterAtATimeIsTheFullMapping) {
  size_t wrong = 0;
  char32_t first_wrong = 0;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::u32string one(1, c);
    const std::u32string lower = lower_full(one);
    const std::string text = to_utf8(one);
    const bool right =
        to_lower_full(text) == to_utf8(lower) && lower_full_unchanged(text) == (lower == one);
    if (!right && wrong++ == 0) first_wrong = c;
  }
  EXPECT_EQ(wrong, 0u) << "first at U+" << std::hex << static_cast<uint32_t>(first_wrong);

  struct Case {
    const char* text;
    bool unchanged;
  };
  const Case cases[] = {
      {"", true},
      {"whisper ｒｅｌａｘ 癒し ボイス 2", true},
      {"ｗｈｉｓｐｅｒ ＡＳＭＲ", false},  // full-width capitals
      {"night ASMR", false},
      {"\xCF\x83\xCF\x82", true},  // σς
      {"\xCE\xA3", false},         // Σ, final sigma in context
      {"\xC4\xB0", false},         // İ, two characters in lower case
      {"x\xE3\x81y", false},       // cut off: decoded lossily
      {"\xED\xA0\x80", false},     // an encoded surrogate
      {"\xC0\xAF", false},         // an overlong form
  };
  for (const Case& k : cases) {
    EXPECT_EQ(lower_full_unchanged(k.text), k.unchanged) << k.text;
    if (k.unchanged) {
      EXPECT_EQ(to_lower_full(k.text), k.text);
    }
  }
  struct Lower {
    const char* text;
    const char* lower;
  };
  const Lower lowers[] = {
      {"Night ASMR \xE7\x99\x92\xE3\x81\x97", "night asmr \xE7\x99\x92\xE3\x81\x97"},  // 癒し
      {"\xEF\xBC\xA1\xEF\xBC\xB3\xEF\xBC\xAD\xEF\xBC\xB2",
       "\xEF\xBD\x81\xEF\xBD\x93\xEF\xBD\x8D\xEF\xBD\x92"},  // ＡＳＭＲ
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x82"},              // ΣΣ: the final one in context
      {"A\xCE\xA3 B", "a\xCF\x82 b"},                        // AΣ B
      {"X\xC4\xB0", "xi\xCC\x87"},                           // Xİ
      {"X\xE3\x81y", "x\xEF\xBF\xBDy"},                      // cut off: decoded lossily
  };
  for (const Lower& k : lowers) EXPECT_EQ(to_lower_full(k.text), k.lower) << k.text;
}

TEST(Unicode, TrimsAndCollapsesWhiteSpace) {
  EXPECT_EQ(trim_white_space(std::u32string_view(U"\u3000 はい\t")), U"はい");
  EXPECT_EQ(trim_white_space(std::string_view("\xE3\x80\x80 a b \n")), "a b");
  EXPECT_EQ(trim_white_space(std::string_view(" \xE3\x80")), "\xE3\x80");
  EXPECT_EQ(collapse_white_space(U"  a \u3000 b\n"), U"a b");
  EXPECT_EQ(collapse_white_space(U" \t "), U"");
}

TEST(Unicode, UtfEightFormsOfNamesAndTitles) {
  struct Case {
    const char* in;
    const char* nfkc;
    const char* lower;
    size_t scalars, alphabetic;
    bool ascii;
  };
  const Case cases[] = {
      {"Abc-1", "Abc-1", "abc-1", 5, 3, true},
      {"\xEF\xBC\xA1\xEF\xBC\xA2", "AB", "\xEF\xBD\x81\xEF\xBD\x82", 2, 2, false},  // full-width
      {"\xE3\x82\xAB\xE3\x82\x99", "\xE3\x82\xAC", "\xE3\x82\xAB\xE3\x82\x99", 2, 1,
       false},  // a combining mark
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", 3, 3,
       false},  // final sigma in context
      // Ill-formed bytes: read lossily by the forms, one code point each in
      // the count, none of them alphabetic.
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       3, 2, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_nfkc(c.in), c.nfkc) << c.in;
    EXPECT_EQ(to_lower_full(c.in), c.lower) << c.in;
    EXPECT_EQ(count_scalars(c.in), c.scalars) << c.in;
    EXPECT_EQ(count_alphabetic(c.in), c.alphabetic) << c.in;
    EXPECT_EQ(is_ascii(c.in), c.ascii) << c.in;
  }
}

TEST(Unicode, NfcUpperCaseAndWordSplit) {
  // NFC composes but keeps compatibility forms; NFKC would fold them.
  EXPECT_EQ(to_nfc("e\u0301\uFF21"), "\u00E9\uFF21");
  EXPECT_EQ(to_upper_full("stra\u00DFe \u03C2"), "STRASSE \u03A3");
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\u3000 ", {}},
      {"a b", {"a", "b"}},
      {"\u3000\u7530\u4E2D\u00A0\u82B1\u5B50\n", {"\u7530\u4E2D", "\u82B1\u5B50"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_white_space(c.text), c.words) << c.text;
}

TEST(Unicode, LettersForNamesStartAboveTheCopyrightSign) {
  struct Case {
    char32_t c;
    bool letter;
  };
  const Case cases[] = {{U'a', true},      {U'Z', true},      {U'1', false},     {0xAA, true},
                        {0xA9, false},     {0xB5, true},      {U'\u3042', true}, {U'\u6F22', true},
                        {U'\u30FC', true}, {U'\u3001', false}};
  for (const Case& c : cases)
    EXPECT_EQ(is_letter_for_names(c.c), c.letter) << static_cast<uint32_t>(c.c);
}

}  // namespace
}  // namespace corvale::text
