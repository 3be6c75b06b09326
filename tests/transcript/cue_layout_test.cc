// Wrapping and cutting prepared texts: the two-line split, the line layout,
// chunk spans and chunk split points, and a property test over random texts
// in four scripts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/unicode.h"
#include "text_builders.h"
#include "transcript/cue_layout.h"

namespace corvale::transcript {
namespace {

using testing::repeat;

// Puts outcome, position and cost into one string, so a failed comparison shows the complete
// result. std::get is reached only after the other two alternatives are ruled out.
std::string describe(const TwoLineResult& r) {
  if (std::holds_alternative<FitsOneLine>(r)) return "fits";
  if (std::holds_alternative<NoTwoLineSplit>(r)) return "none";
  const TwoLineSplit& s = std::get<TwoLineSplit>(r);
  return "split at " + std::to_string(s.at.pos) + " cost " + std::to_string(s.cost);
}

TwoLineResult whole_split(const PreparedText& p) { return best_two_line_split(p, 0, p.size()); }

TEST(TwoLineSplit, WidthLimits) {
  const LanguageProfile ja = language_profile("ja"), en = language_profile("en");
  // Thirteen wide characters are 26 units, exactly the Japanese line width; a fourteenth makes 28.
  // English counts two units for a letter, so 42 letters are 84 and still fit.
  EXPECT_EQ(describe(whole_split(prepare_cue_text(repeat("あ", 13), ja))), "fits");
  EXPECT_NE(describe(whole_split(prepare_cue_text(repeat("あ", 14), ja))), "fits");
  EXPECT_EQ(describe(whole_split(prepare_cue_text(repeat("a", 42), en))), "fits");
  EXPECT_EQ(describe(whole_split(prepare_cue_text(repeat("a", 43), en))), "none");  // one word
  // 42 + space + 42 characters: exactly 2 x 84 + 2 units, and it splits.
  const std::string half = "abcdefghijklm abcdefghijklm abcdefghijklmn";
  // Both lines are 84 units wide, so balance adds nothing and the 30 comes from the break itself.
  // Position 42 is the space, which belongs to neither line.
  EXPECT_EQ(describe(whole_split(prepare_cue_text(half + " " + half, en))), "split at 42 cost 30");
  // 27 wide characters and one narrow: 55 units, one more than 2 x 26 + 2.
  EXPECT_EQ(describe(whole_split(prepare_cue_text(repeat("あ", 27) + "a", ja))), "none");
}

TEST(TwoLineSplit, CostsPreferBalanceAndBetterRanks) {
  const LanguageProfile ja = language_profile("ja");
  struct Case {
    std::string text;
    std::string expected;
  };
  // A cost is the imbalance plus charges for the break. In the second case the lines differ by 10
  // units: half is 5, and the factor four for a longer first line gives 20. In the third, 19
  // characters split at 9 give 18 and 20 units, hence the balance of 1.
  const Case cases[] = {
      // 8 + 10 characters after 。: balance (20 - 16) / 2 = 2.
      {"きょうははれです。あしたはあめでしょうね", "split at 9 cost 2"},
      // A longer first line costs four times as much: 22 vs 12 units.
      {"あしたはあめでしょう。きょうははれ", "split at 11 cost 20"},
      // The split after 。 leaves a second line too wide; the rank-5 breaks
      // that fit cost 150 more beside it: 1 + 150 + 150.
      {"今日晴天。明日雨天曇天雷雨台風豪雪猛暑", "split at 9 cost 301"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(describe(whole_split(prepare_cue_text(c.text, ja))), c.expected) << c.text;
}

TEST(LayoutLines, OneTwoOrManyLines) {
  const LanguageProfile ja = language_profile("ja"), en = language_profile("en");
  struct Case {
    std::string text;
    LanguageProfile profile;
    bool force;
    std::string expected;
  };
  // Fifty letters are 100 units, more than the 84 of a line. With no break inside, the word stays
  // whole on a line of its own, too wide as it is.
  const std::string long_word = std::string(50, 'w');
  const Case cases[] = {
      {"短い行", ja, false, "短い行"},
      {"きょうははれです。あしたはあめでしょうね", ja, false,
       "きょうははれです。\nあしたはあめでしょうね"},
      // Only a rank-5 split beside a sentence end: cost 150 or more is not
      // taken unless forced; the fill then fills the first line.
      {"今日晴天曇天雷雨台風豪雪猛暑。明日", ja, false, "今日晴天曇天雷雨台風豪雪猛\n暑。明日"},
      {long_word + " and " + long_word, en, false, long_word + "\nand\n" + long_word},
      // Eight words are 78 units: five full lines.
      {repeat("word ", 40), en, false,
       repeat("word word word word word word word word\n", 4) +
           "word word word word word word word word"},
  };
  // Positions count characters of the prepared text, after joining and trimming, so the end of the
  // range has to come from its size and not from the byte length of the input.
  for (const Case& c : cases)
    EXPECT_EQ(layout_lines(prepare_cue_text(c.text, c.profile), 0,
                           prepare_cue_text(c.text, c.profile).size(), c.force),
              c.expected)
        << c.text;
}

TEST(ChunkSpans, BetweenSplitPoints) {
  using Spans = std::vector<std::pair<size_t, size_t>>;
  EXPECT_EQ(chunk_spans(10, {}), (Spans{{0, 10}}));
  // The break at 3 drops one character, so the next span starts at 4. The break at 6 drops none,
  // so one span ends and the next starts there.
  EXPECT_EQ(chunk_spans(10, {{3, 1, 2}, {6, 0, 5}}), (Spans{{0, 3}, {4, 6}, {6, 10}}));
  // An empty text still gives one span, an empty one, so callers get at least one chunk.
  EXPECT_EQ(chunk_spans(0, {}), (Spans{{0, 0}}));
}

std::vector<std::string> chunk_texts(const PreparedText& p) {
  std::vector<std::string> out;
  // Layout is forced, so a chunk that can only be split at a costly break still comes out as its
  // best two lines.
  for (auto [a, b] : chunk_spans(p.size(), chunk_split_points(p)))
    out.push_back(layout_lines(p, a, b, true));
  return out;
}

// Every chunk fits two lines, unless it holds no break at all (a lone word
// wider than two lines).
void expect_chunks_fit(const PreparedText& p) {
  for (auto [a, b] : chunk_spans(p.size(), chunk_split_points(p))) {
    // Both comparisons are strict: a break at a or b is the edge of the chunk and offers no place
    // to split it.
    const bool lone = std::none_of(p.breaks.begin(), p.breaks.end(),
                                   [&](const BreakPoint& k) { return k.pos > a && k.pos < b; });
    EXPECT_TRUE(lone || !std::holds_alternative<NoTwoLineSplit>(best_two_line_split(p, a, b)))
        << span_text(p, a, b);
  }
}

TEST(ChunkSplitPoints, JapaneseParagraph) {
  const std::string text =
      "お兄ちゃん、起きて。朝ですよ。今日は東京駅で待ち合わせでしょ？遅れたら怒られちゃうよ。"
      "ほら、早く顔を洗って、着替えて、朝ごはんを食べてね。";
  const PreparedText p = prepare_cue_text(text, language_profile("ja"));
  // The paragraph has to be too long for two lines, or the chunking below would have nothing to
  // do.
  ASSERT_TRUE(std::holds_alternative<NoTwoLineSplit>(whole_split(p)));
  // Each entry is a chunk and the line feed inside it is the line break. The third chunk ends at a
  // clause mark: with the next clause, 着替えて、, it would be 12 + 11 + 5 = 28 wide characters, and
  // two lines hold 26.
  EXPECT_EQ(chunk_texts(p), (std::vector<std::string>{
                                "お兄ちゃん、\n起きて。朝ですよ。",
                                "今日は東京駅で\n待ち合わせでしょ？",
                                "遅れたら怒られちゃうよ。\nほら、早く顔を洗って、",
                                "着替えて、\n朝ごはんを食べてね。",
                            }));
  expect_chunks_fit(p);
}

TEST(ChunkSplitPoints, EnglishParagraph) {
  const std::string text =
      "Good morning, it is already eight o'clock and we are meeting at the station today. "
      "If you are late again they will be angry with you, so please get up now, wash your "
      "face, get dressed and eat your breakfast before it gets cold. I made your favourite "
      "soup this morning.";
  const PreparedText p = prepare_cue_text(text, language_profile("en"));
  ASSERT_TRUE(std::holds_alternative<NoTwoLineSplit>(whole_split(p)));
  // The second chunk stops at "now," because "wash your face," would bring it to 88 characters,
  // while two lines and the dropped space between them hold 85. The space at a chunk boundary
  // appears in neither chunk.
  EXPECT_EQ(
      chunk_texts(p),
      (std::vector<std::string>{
          "Good morning, it is already eight o'clock\nand we are meeting at the station today.",
          "If you are late again they will be\nangry with you, so please get up now,",
          "wash your face, get dressed and eat\nyour breakfast before it gets cold.",
          "I made your favourite soup this morning.",
      }));
  expect_chunks_fit(p);
}

TEST(ChunkSplitPoints, ALoneOverLongWordIsItsOwnChunk) {
  const PreparedText p =
      prepare_cue_text("start " + std::string(100, 'x') + " end", language_profile("en"));
  // A hundred letters are 200 units, more than two 84-unit lines, so neither neighbour can share
  // the chunk. The spaces on both sides become the split points.
  EXPECT_EQ(chunk_texts(p), (std::vector<std::string>{"start", std::string(100, 'x'), "end"}));
}

// Random texts of one script: words, punctuation, spaces and line feeds.
std::string random_text(std::mt19937& rng, const std::string& tag) {
  // Picks whole code points, so a UTF-8 sequence is never cut. The plain remainder keeps the texts
  // the same with every standard library: the output of mt19937 is specified, that of the
  // distributions is not.
  auto pick = [&](std::u32string_view set) { return set[rng() % set.size()]; };
  const std::u32string kana = U"あいうえおかきくけこさしすせそたちつてとなにぬねのはまやらわをん";
  const std::u32string kanji = U"日本語今明天気雨雪東京駅会議室学校電車時間";
  const std::u32string hanzi = U"我你他的了是在有和这个人们中国说话";
  const std::u32string hangul = U"가나다라마바사아자차카타파하는을를이";
  const std::u32string latin = U"abcdefghijklmnopqrstuvwxyz";
  std::u32string out;
  const int words = 1 + static_cast<int>(rng() % 40);
  for (int w = 0; w < words; ++w) {
    // About one word in fifteen has 30 to 59 characters, to reach the handling of words wider than
    // a line; the rest have one to eight.
    const int len =
        rng() % 15 == 0 ? 30 + static_cast<int>(rng() % 30) : 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < len; ++i) {
      if (tag == "ja")
        out += rng() % 2 ? pick(kana) : pick(kanji);
      else if (tag == "zh")
        out += pick(hanzi);
      else if (tag == "ko")
        out += pick(hangul);
      else
        out += pick(latin);
    }
    switch (rng() % 8) {
      case 0: out += tag == "en" ? U"." : U"。"; break;
      case 1: out += tag == "en" ? U"," : U"、"; break;
      case 2: out += U"\n"; break;
      default: break;
    }
    // Korean and English words get a space even after a line feed, so the input also holds mixed
    // runs and trailing spaces that preparation has to collapse.
    if (tag != "ja" && tag != "zh") out += U" ";
  }
  return text::to_utf8(out);
}

// Layout may turn a space into a line feed or drop it at a break, so two texts can only be
// compared by their other characters, in order.
std::u32string without_spaces(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : s)
    if (c != U' ' && c != U'\n') out.push_back(c);
  return out;
}

TEST(CueLayoutProperty, NothingLostEveryLineFitsBreaksIncrease) {
  // The fixed seed repeats the same texts on each run. One generator serves all the tags, so
  // skipping a tag or a round changes the texts after it.
  std::mt19937 rng(20261218);
  for (const std::string tag : {"ja", "zh", "ko", "en"}) {
    const LanguageProfile profile = language_profile(tag);
    for (int round = 0; round < 300; ++round) {
      const std::string text = random_text(rng, tag);
      const PreparedText p = prepare_cue_text(text, profile);
      size_t last = 0;
      for (const BreakPoint& b : p.breaks) {
        // Starting from zero, the strict comparison also rejects a break at position 0, which
        // would leave an empty first line.
        ASSERT_GT(b.pos, last) << text;
        ASSERT_LT(b.pos, p.size()) << text;
        ASSERT_LE(b.rank, 5) << text;
        last = b.pos;
      }
      for (bool force : {false, true}) {
        const std::string laid = layout_lines(p, 0, p.size(), force);
        // Compared with the prepared characters, not the raw text, because preparation has already
        // removed or joined some of it.
        ASSERT_EQ(without_spaces(text::decode_utf8(laid)), without_spaces(p.chars)) << text;
        size_t from = 0;
        const std::u32string all = text::decode_utf8(laid);
        // The last line has no line feed, so lf becomes the size and from ends one past it, which
        // stops the loop. For "ab\nc" the lines start at 0 and 3, and from then becomes 5.
        while (from <= all.size()) {
          size_t lf = all.find(U'\n', from);
          if (lf == std::u32string::npos) lf = all.size();
          const std::u32string line = all.substr(from, lf - from);
          const PreparedText measured = prepare_cue_text(text::to_utf8(line), profile);
          // A line without a space in a spaced script may be a single word that cannot be broken,
          // so it may be too wide. Japanese and Chinese lines get no such allowance.
          const bool one_word = profile.spaced && line.find(U' ') == std::u32string::npos;
          EXPECT_TRUE(measured.total_width() <= profile.max_line_width || one_word)
              << tag << ": " << text::to_utf8(line) << " in " << text;
          from = lf + 1;
        }
      }
      expect_chunks_fit(p);
    }
  }
}

}  // namespace
}  // namespace corvale::transcript
