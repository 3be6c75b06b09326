/*
 * Pins the answers for judging a Japanese line as plain, polite or undecided, for trimming closing
 * marks, for the two level names and for the seed term table. The tests call the functions
 * directly, with no fixture and no state carried from one to the next. Row positions and wordings
 * are literals, so a change to the term table has to be made here as well.
 */
#include "translation/mod/speech_level.h"

#include <gtest/gtest.h>

#include "translation/mod/seed_terms.h"

namespace corvale::translation {
namespace {

constexpr auto kPlain = SpeechLevel::Banmal;
constexpr auto kPolite = SpeechLevel::Jondaetmal;

TEST(LineSpeechLevel, JudgesMarkersOpeningsAndEndings) {
  const std::pair<std::string, std::optional<SpeechLevel>> cases[] = {
      {"はい、そうです。", kPolite},
      {"うんうん、いいよ", kPlain},
      {"行くよ！", kPlain},
      {"そうだよ♡", kPlain},
      {"ありがとう", std::nullopt},
      {"おいで", std::nullopt},
      {"食べちゃった", kPlain},
      {"\u3000", std::nullopt},
      {"", std::nullopt},
      {"そうですよね", kPolite},         // a polite marker wins over a plain ending
      {"うん", kPlain},                  // exactly 6 bytes: the opening counts
      {" \u3000ねえ", kPlain},           // trimmed first, then 6 bytes
      {"そうかな? ありがとう", kPlain},  // an earlier piece decides
      {"ありがとう 本当", std::nullopt},
      {"だよ〜〜ー！！", kPlain},
      {"ありがとうよ\xFF", std::nullopt},  // a stray byte ends the piece with nothing listed
      {"いいよ\xFF!", std::nullopt},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(line_speech_level(line), want) << line;
}

TEST(TrimEndClass, StripsTheTrailingRunOnly) {
  EXPECT_EQ(trim_end_class("そうだよ♡"), "そうだよ");
  EXPECT_EQ(trim_end_class("え、うん…」 "), "え、うん");
  EXPECT_EQ(trim_end_class("!?。"), "");
  EXPECT_EQ(trim_end_class("a.b"), "a.b");
  // E3 80 are the first two bytes of a three-byte UTF-8 character such as 。, so a trim that
  // matched on a prefix would take them away.
  EXPECT_EQ(trim_end_class("x\xE3\x80"), "x\xE3\x80");  // a cut-off sequence is kept
}

TEST(SpeechLevelNames, RoundTripExactly) {
  EXPECT_EQ(speech_level_name(kPlain), "banmal");
  EXPECT_EQ(speech_level_name(kPolite), "jondaetmal");
  EXPECT_EQ(speech_level_from_name("jondaetmal"), kPolite);
  // Names are matched with their case, so the capital B finds nothing.
  EXPECT_EQ(speech_level_from_name("Banmal"), std::nullopt);
}

TEST(SeedTerms, ThirtyEightRowsWithTheirColumnsByExactCode) {
  const auto terms = seed_terms();
  ASSERT_EQ(terms.size(), 38u);
  EXPECT_EQ(terms[0].ja, "ご主人様");
  EXPECT_EQ(terms[37].ja, "よしよし");
  for (size_t i = 0; i < terms.size(); ++i) {
    // Rows count from 1 here: rows 5, 7 and 19 to 21 have no English, which are indices 4, 6 and
    // 18 to 20.
    const bool english_gap = i + 1 == 5 || i + 1 == 7 || (i + 1 >= 19 && i + 1 <= 21);
    EXPECT_EQ(seed_equivalent(terms[i], "en").has_value(), !english_gap) << i + 1;
    for (const char* code : {"ko", "zh", "zh-hant"}) {
      EXPECT_TRUE(seed_equivalent(terms[i], code).has_value()) << i + 1 << code;
    }
    // Codes must match exactly: KO and zh-Hant miss although ko and zh-hant are found above.
    for (const char* code : {"ja", "KO", "zh-Hant", "fr", ""}) {
      EXPECT_EQ(seed_equivalent(terms[i], code), std::nullopt) << i + 1 << code;
    }
  }
  // The escapes spell full-width parentheses, which are easily mistaken for the ASCII ones in the
  // English column.
  EXPECT_EQ(seed_equivalent(terms[11], "zh"), "梵天\uFF08耳勺绒球\uFF09");
  EXPECT_EQ(seed_equivalent(terms[11], "en"), "bonten (fluffy ear pick)");
  EXPECT_EQ(seed_equivalent(terms[14], "ko"), "귀에 후~ 불기");
  EXPECT_EQ(seed_equivalent(terms[35], "zh-hant"), "呼\uFF5E");
  EXPECT_EQ(seed_equivalent(terms[35], "ko"), "후~");
  EXPECT_EQ(seed_equivalent(terms[35], "en"), "fuu~");
}

}  // namespace
}  // namespace corvale::translation
