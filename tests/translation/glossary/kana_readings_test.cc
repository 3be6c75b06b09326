/*
 * Fixes the Hangul and Latin spellings produced for kana names, and the script tests and shifts
 * for kana text. Each table row feeds one kana string to four functions, so a main reading and its
 * variants are checked together.
 */
#include "translation/glossary/kana_readings.h"

#include <gtest/gtest.h>

namespace corvale::translation {
namespace {

using Strings = std::vector<std::string>;

struct Reading {
  std::string kana;
  std::optional<std::string> hangul;
  Strings hangul_variants;
  std::optional<std::string> romaji;
  Strings romaji_variants;
};

// Long vowels are shortened in the main reading and spelled out in the variants: とうきょう gives
// Tokyo, then Toukyou and Tōkyō. A string with one unreadable character, such as ゆきA, gets no
// partial reading.
TEST(KanaReadings, HangulAndRomajiWithTheirVariants) {
  const Reading cases[] = {
      {"とうきょう", "도쿄", {"토쿄", "토우쿄우", "도우쿄우"}, "Tokyo", {"Toukyou", "Tōkyō"}},
      {"さっぽろ", "사포로", {"삿포로"}, "Sapporo", {}},
      {"つばさ", "츠바사", {"쓰바사", "쯔바사"}, "Tsubasa", {}},
      {"まっちゃ", "마차", {"맛차"}, "Matcha", {}},
      {"コウタ", "고타", {"코타", "코우타", "고우타"}, "Kota", {"Kouta", "Kōta"}},
      {"しんいち", "신이치", {}, "Shinichi", {}},
      {"アリス・ブラウン", "아리스 부라운", {}, "Arisu Buraun", {}},
      {"ユーキ", "유키", {"유우키"}, "Yuki", {"Yuuki", "Yūki"}},
      {"山田", std::nullopt, {}, std::nullopt, {}},
      {"ゆきA", std::nullopt, {}, std::nullopt, {}},
      {"ん", std::nullopt, {}, std::nullopt, {}},
      {"ヷ", std::nullopt, {}, std::nullopt, {}},
      {"", std::nullopt, {}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kana_to_hangul(c.kana), c.hangul) << c.kana;
    EXPECT_EQ(hangul_variants(c.kana), c.hangul_variants) << c.kana;
    EXPECT_EQ(kana_to_romaji(c.kana), c.romaji) << c.kana;
    EXPECT_EQ(romaji_variants(c.kana), c.romaji_variants) << c.kana;
  }
}

TEST(KanaText, TestsAndShifts) {
  EXPECT_TRUE(is_kana_text("アリス・ブラウン"));
  EXPECT_TRUE(is_kana_text("ゆき　ー"));
  // Dots and spaces may accompany kana but are not enough alone.
  EXPECT_FALSE(is_kana_text("・ "));
  EXPECT_FALSE(is_kana_text("綾瀬ゆき"));
  EXPECT_EQ(to_hiragana("アリス・ブラウンA"), "ありす・ぶらうんA");
  // ゟ has no single katakana counterpart, so it passes through unchanged.
  EXPECT_EQ(to_katakana("ゆき・ゟ"), "ユキ・ゟ");
}

}  // namespace
}  // namespace corvale::translation
