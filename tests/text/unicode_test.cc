// The shared Unicode helpers: lossy decoding, the character properties the
// text rules rely on, NFKC with full lower-casing, and trimming.
#include "text/unicode.h"

#include <gtest/gtest.h>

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

TEST(Unicode, TrimsAndCollapsesWhiteSpace) {
  EXPECT_EQ(trim_white_space(std::u32string_view(U"\u3000 はい\t")), U"はい");
  EXPECT_EQ(trim_white_space(std::string_view("\xE3\x80\x80 a b \n")), "a b");
  EXPECT_EQ(trim_white_space(std::string_view(" \xE3\x80")), "\xE3\x80");
  EXPECT_EQ(collapse_white_space(U"  a \u3000 b\n"), U"a b");
  EXPECT_EQ(collapse_white_space(U" \t "), U"");
}

}  // namespace
}  // namespace corvale::text
