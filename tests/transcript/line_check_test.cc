// The comparison key and the line check: repeat collapsing and the order of
// the reasons a line is refused.
#include <gtest/gtest.h>

#include <string>

#include "text/unicode.h"
#include "text_builders.h"
#include "transcript/compare_key.h"
#include "transcript/junk_tables.h"
#include "transcript/line_check.h"
#include "transcript/split_tables.h"

namespace corvale::transcript {
namespace {

using testing::ideographs;
using testing::repeat;

std::string show(const LineCheck& r) {
  if (auto* reason = std::get_if<DropReason>(&r)) return std::string(drop_reason_name(*reason));
  return "keep " + std::get<std::string>(r);
}

TEST(TranscriptTables, HoldTheirFullSets) {
  EXPECT_EQ(kBlockedPhrases.size(), 14u);
  EXPECT_EQ(kClosingPhrases.size(), 3u);
  EXPECT_EQ(kInterjectionKana.size(), 19u);
  EXPECT_EQ(kSentenceTerminators.size(), 7u);
  EXPECT_EQ(kSentenceContinuers.size(), 12u);
  EXPECT_EQ(kClauseSeparators.size(), 5u);
  // The phrases are already keys.
  for (auto p : kBlockedPhrases) EXPECT_EQ(compare_key(p), p);
  for (auto p : kClosingPhrases) EXPECT_EQ(compare_key(p), p);
}

TEST(CompareKey, KeepsLowerCasedLettersAndDigitsAfterNfkc) {
  const auto key = [](std::string_view s) { return text::to_utf8(compare_key(text::decode_utf8(s))); };
  EXPECT_EQ(key("ＡＢＣ１２"), "abc12");
  EXPECT_EQ(key("お疲れ様でした。"), "お疲れ様でした");
  EXPECT_EQ(key("Thank you for watching!"), "thankyouforwatching");
  EXPECT_EQ(key("…！？"), "");
  EXPECT_EQ(key("ｶﾞｰﾝ ２０２４"), "ガーン2024");
}

TEST(LineCheck, CollapsesRunsAndRefusesJunkInOrder) {
  const std::string sentence = "今日はいい天気ですね、本当にそう思います。";  // 21 characters
  const std::string prefix = "今日はとても良い天気ですね、";                  // 14 characters
  const std::string eleven = "あいうえおかきくけこさ";
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"ああああ", "keep ああ"},
      {"あああ", "keep あああ"},
      {"ああああああああ", "Repetitive"},
      {sentence + repeat("すごいです", 3), "keep " + sentence + repeat("すごいです", 3)},
      {sentence + repeat("すごいです", 4), "keep " + sentence + repeat("すごいです", 2)},
      {prefix + repeat(eleven, 3), "keep " + prefix + repeat(eleven, 2)},
      {repeat(eleven, 3), "Repetitive"},
      {"はい        そうです", "keep はい        そうです"},
      {"今日はいい天気ですねええええええ", "keep 今日はいい天気ですねええ"},
      {" はい ", "keep はい"},
      {"\u3000はい\t", "keep はい"},
      {"thank you for watching!", "Blocklisted"},
      {"ご視聴ありがとうございました", "Blocklisted"},
      {"OK", "NotJapanese"},
      {"ok 大丈夫", "keep ok 大丈夫"},  // 3 of 5 in Japanese script
      {"okay 大丈夫", "NotJapanese"},   // 3 of 7
      {"2024", "keep 2024"},
      {"！？", "EmptyText"},
      {"", "EmptyText"},
      {"ああいああうああえあ", "DominantCharacter"},
      {ideographs(201), "Unpunctuated"},
      {ideographs(100) + "、" + ideographs(101),
       "keep " + ideographs(100) + "、" + ideographs(101)},
      {ideographs(200), "keep " + ideographs(200)},
  };
  for (const Case& c : cases) EXPECT_EQ(show(collapse_repeats(c.text)), c.expected) << c.text;
}

TEST(LineCheck, ReasonCodes) {
  EXPECT_EQ(static_cast<int>(DropReason::EmptyText), 0);
  EXPECT_EQ(static_cast<int>(DropReason::Repetitive), 1);
  EXPECT_EQ(static_cast<int>(DropReason::NotJapanese), 2);
  EXPECT_EQ(static_cast<int>(DropReason::Blocklisted), 3);
  EXPECT_EQ(static_cast<int>(DropReason::DominantCharacter), 4);
  EXPECT_EQ(static_cast<int>(DropReason::Unpunctuated), 5);
}

TEST(LineCheck, LongInputStaysLinear) {
  // A long run and a long text without runs both finish and give sensible
  // answers; the loop consumes each run at once.
  EXPECT_EQ(show(collapse_repeats(repeat("あ", 200000))), "Repetitive");
  EXPECT_EQ(show(collapse_repeats(repeat("あい", 1) + repeat("う", 1000) + ideographs(20000))),
            "Unpunctuated");
}

}  // namespace
}  // namespace corvale::transcript
