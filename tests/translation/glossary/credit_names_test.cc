/*
 * Pins the rules that turn credited text into usable names. One cleaner returns either a tidied
 * Japanese name or nullopt, a trimmer strips the marks around a text, and two further functions
 * gather names into a list that holds no repeats. The list tests build on the cleaning rules, so a
 * change to what counts as a name shows up in them as well.
 */
#include "translation/glossary/credit_names.h"

#include <gtest/gtest.h>

namespace corvale::translation {
namespace {

// Length is counted in characters, not bytes: 16 kana (48 bytes in UTF-8) pass, 17 fail, and a
// single 田 is too short.
TEST(CleanCreditName, KeepsJapaneseNamesWithoutMarksOrHonorifics) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {" 『アリス』さん ", "アリス"},
      {"アリスさん", "アリス"},
      {"Aさん", "Aさん"},
      {"田中さん様", "田中"},
      {"「田中」", "田中"},
      {"田中", "田中"},
      {"田", std::nullopt},
      {"Alice", std::nullopt},
      {"あいうえおかきくけこさしすせそた", "あいうえおかきくけこさしすせそた"},  // 16
      {"あいうえおかきくけこさしすせそたち", std::nullopt},                      // 17
      {"ボイス", std::nullopt},
      {"キャスト", std::nullopt},
      {"その他", std::nullopt},
      {"声優", std::nullopt},
      {"CV:田中", std::nullopt},
      {"田中：花子", std::nullopt},
      {"田中ver2", std::nullopt},
      {"田中VER", std::nullopt},
      {"田中http花子", std::nullopt},
      {"特典のみ", std::nullopt},
      {"・・", std::nullopt},
      {"", std::nullopt},
      {"田中 花子", "田中 花子"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(clean_credit_name(text), want) << text;
}

TEST(TrimNameMarks, StripsRunsAtBothEnds) {
  EXPECT_EQ(trim_name_marks("  【『アリス』】 "), "アリス");
  EXPECT_EQ(trim_name_marks("(\"'x'\")"), "x");
  // Text made of marks alone gives an empty string, since this function has no nullopt to return.
  EXPECT_EQ(trim_name_marks("「」"), "");
  EXPECT_EQ(trim_name_marks("ア・リ"), "ア・リ");
}

TEST(PushCleanName, AppendsEachNameOnce) {
  NameList list;
  push_clean_name(list, "アリス");
  // Cleans to アリス, which the list already holds, so nothing is appended.
  push_clean_name(list, "アリスさん");
  push_clean_name(list, "ボイス");
  push_clean_name(list, "ボブ");
  EXPECT_EQ(list, (NameList{"アリス", "ボブ"}));
}

TEST(RoleMarkerNames, NamesBeforeAMarkerUpToTheBoundary) {
  // Only the text before 役 is taken; 山田花子 after the colon is not, and 、 keeps it out of the next
  // name.
  EXPECT_EQ(role_marker_names("アリス役：山田花子、ボブ役：鈴木"), (NameList{"アリス", "ボブ"}));
  EXPECT_EQ(role_marker_names("お相手役：田中"), NameList{});
  EXPECT_EQ(role_marker_names("主役：田中"), NameList{});
  EXPECT_EQ(role_marker_names("（メイド役）"), NameList{"メイド"});
  EXPECT_EQ(role_marker_names("妹役"), NameList{});        // one character never passes
  EXPECT_EQ(role_marker_names("役者の田中"), NameList{});  // not followed by a boundary
  EXPECT_EQ(role_marker_names("アリス役 アリス役"), NameList{"アリス"});
}

}  // namespace
}  // namespace corvale::translation
