// Preparing a subtitle text: profiles, joining, widths, the kept layout and
// the ranks of break opportunities in each script.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "text/unicode.h"
#include "transcript/cue_layout.h"
#include "transcript/cue_tables.h"
#include "transcript/cue_text.h"

namespace corvale::transcript {
namespace {

// The rank of the opportunity at `pos`, none when there is none.
std::optional<int> rank_at(const PreparedText& p, size_t pos) {
  // Rank 0 is a real rank, the best one, so a missing break has to be told apart by nullopt and
  // not by a number.
  for (const BreakPoint& b : p.breaks)
    if (b.pos == pos) return b.rank;
  return std::nullopt;
}

// Position of the `nth` (0-based) occurrence of `c` in the prepared text.
size_t index_of(const PreparedText& p, char32_t c, int nth = 0) {
  // The counter goes down only on a match, because the character is compared first. With nth = 1
  // the first match brings it to 0 and the second is returned.
  for (size_t i = 0; i < p.size(); ++i)
    if (p.chars[i] == c && nth-- == 0) return i;
  // ASSERT macros need a function returning void, so the failure is recorded here and the test
  // goes on with index 0.
  ADD_FAILURE() << "no such character";
  return 0;
}

TEST(CueTables, HoldTheirFullSets) {
  // The sizes pin the tables: adding or losing an entry fails here, so a deliberate change has to
  // update the count too.
  EXPECT_EQ(kLineStartProhibited.size(), 58u);
  EXPECT_EQ(kClosingBrackets.size(), 14u);
  EXPECT_EQ(kSentenceEndMarks.size(), 8u);
  EXPECT_EQ(kClauseMarks.size(), 13u);
  EXPECT_EQ(kOpeningBrackets.size(), 12u);
  EXPECT_EQ(kKoreanEndings.size(), 29u);
  EXPECT_EQ(kChineseParticles.size(), 11u);
  EXPECT_EQ(kJapaneseParticles.size(), 13u);
  EXPECT_EQ(kChineseFunctionWords.size(), 18u);
  EXPECT_EQ(kEnglishNoLineEnd.size(), 15u);
  EXPECT_EQ(kEnglishLineStart.size(), 25u);
  EXPECT_TRUE(is_wide_character(U'あ'));
  EXPECT_TRUE(is_wide_character(U'！'));
  EXPECT_TRUE(is_wide_character(U'\U00020000'));
  EXPECT_FALSE(is_wide_character(U'ｱ'));  // half-width katakana
  EXPECT_FALSE(is_wide_character(U'a'));
}

TEST(LanguageProfile, ChosenByTheTagsFirstPart) {
  // The second value is the line width in units, and the third says whether words are separated by
  // spaces, which is true of Korean but not of Chinese or Japanese.
  const LanguageProfile ko{12, 32, true, false}, zh{9, 32, false, false},
      ja{std::nullopt, 26, false, false}, en{20, 84, true, true}, other{17, 84, true, true};
  // The part before the first hyphen is compared whole and with its case: "jap" and "KO" fall back
  // to the general profile, as do an empty tag and one that starts with a hyphen.
  const std::map<std::string, LanguageProfile> cases = {
      {"ko", ko},    {"ko-KR", ko},  {"zh", zh},     {"zh-hant", zh}, {"ja", ja},
      {"ja-JP", ja}, {"en", en},     {"en-US", en},  {"KO", other},   {"", other},
      {"fr", other}, {"-ja", other}, {"jap", other},
  };
  for (const auto& [tag, profile] : cases) EXPECT_EQ(language_profile(tag), profile) << tag;
}

TEST(PrepareCueText, AnEmptyTextHasNothing) {
  for (const char* text : {"", " \n \t\n", "\x01\x02"}) {
    const PreparedText p = prepare_cue_text(text, language_profile("ja"));
    EXPECT_TRUE(p.chars.empty());
    // There is one more width than there are characters, so even an empty text holds the leading 0
    // and its total can be read.
    EXPECT_EQ(p.widths, std::vector<uint64_t>{0});
    EXPECT_TRUE(p.breaks.empty());
    EXPECT_FALSE(p.kept_layout);
    EXPECT_EQ(layout_lines(p, 0, 0, false), "");
    EXPECT_EQ(layout_lines(p, 0, 0, true), "");
  }
}

TEST(PrepareCueText, JoinsLinesByScriptAndLeavesControlsOut) {
  struct Case {
    const char* tag;
    const char* text;
    std::u32string chars;
  };
  // In Japanese a line feed vanishes beside a wide character but becomes a space between two
  // narrow ones, as in "1 2"; Korean gets a space between its syllables too. The bell is dropped
  // without a trace, while U+0085 counts as white space and leaves a space.
  const Case cases[] = {
      {"ja", "今日は\n晴れです", U"今日は晴れです"},
      {"ja", "abc\ndef", U"abc def"},
      {"ja", "あ\nb", U"あb"},
      {"ja", "1\n2", U"1 2"},
      {"ko", "안녕\n하세요", U"안녕 하세요"},
      {"en", "  two   words \n\n next\tline ", U"two words next line"},
      {"en", "bell\x07 and\xC2\x85next", U"bell and next"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(prepare_cue_text(c.text, language_profile(c.tag)).chars, c.chars) << c.text;
}

TEST(PrepareCueText, WidthsAndTheKeptLayout) {
  const PreparedText ja = prepare_cue_text("あa、", language_profile("ja"));
  // Widths are running sums: 2 for あ, 1 for a and 2 for the comma give 0, 2, 3, 5. The width of a
  // span is the difference of two entries.
  EXPECT_EQ(ja.widths, (std::vector<uint64_t>{0, 2, 3, 5}));
  const PreparedText en = prepare_cue_text("あa", language_profile("en"));
  // In the English profile a narrow letter counts two units as well, so its 84 units are 42
  // characters.
  EXPECT_EQ(en.widths, (std::vector<uint64_t>{0, 2, 4}));

  const std::string thirteen = "あいうえおかきくけこさしす";
  struct Case {
    std::string text;
    std::optional<std::string> kept;
  };
  // A layout is kept when exactly two lines remain after blank ones are dropped and both fit.
  // Thirteen wide characters fill the 26 units; a fourteenth, せ, makes 28 and the layout is given
  // up.
  const Case cases[] = {
      {"今日は晴れ\n 明日は  雨 ", "今日は晴れ\n明日は 雨"},
      {thirteen + "\n" + thirteen, thirteen + "\n" + thirteen},
      {thirteen + "せ\n短い", std::nullopt},
      {"一\n二\n三", std::nullopt},
      {"一\n\n二", "一\n二"},
      {"一行だけ", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(prepare_cue_text(c.text, language_profile("ja")).kept_layout, c.kept) << c.text;
}

TEST(BreakRanks, Japanese) {
  const PreparedText p = prepare_cue_text("今日は晴れ。明日は雨、「ちょっと待ってー」と言った",
                                          language_profile("ja"));
  EXPECT_EQ(rank_at(p, index_of(p, U'。') + 1), 0);
  EXPECT_EQ(rank_at(p, index_of(p, U'、') + 1), 1);
  // These characters may not start a line, so there is no break in front of them. The next check
  // is the reverse: an opening bracket may not end one.
  for (char32_t c : {U'っ', U'ー', U'」', U'。'})
    EXPECT_EQ(rank_at(p, index_of(p, c)), std::nullopt) << static_cast<uint32_t>(c);
  EXPECT_EQ(rank_at(p, index_of(p, U'「') + 1), std::nullopt);
  // The same position as the check after 、 above: the clause mark before the bracket sets the
  // rank.
  EXPECT_EQ(rank_at(p, index_of(p, U'「')), 1);      // after 、
  EXPECT_EQ(rank_at(p, index_of(p, U'」') + 1), 2);  // a closer
  EXPECT_EQ(rank_at(p, index_of(p, U'は') + 1), 2);  // hiragana, then not
  EXPECT_EQ(rank_at(p, index_of(p, U'言')), 2);      // hiragana, then not
  EXPECT_EQ(rank_at(p, index_of(p, U'日')), 5);      // between two kanji
  // The spaces are at 2, 6 and 9, and a break at a space has the index of that space. Those at 2
  // and 9 stand before a mark that should not start a line, which makes them rank 4, not
  // forbidden.
  const PreparedText spaced = prepare_cue_text("はい 、そう はい !", language_profile("ja"));
  EXPECT_EQ(rank_at(spaced, 2), 4);
  EXPECT_EQ(rank_at(spaced, 9), 4);
  // The particle is recognised by its character alone: this は is the first letter of はい and ranks
  // the same.
  EXPECT_EQ(rank_at(spaced, 8), 3);  // after the particle は, before hiragana
  EXPECT_EQ(rank_at(spaced, 6), 2);
}

TEST(BreakRanks, ChineseParticlesAndFunctionWords) {
  const PreparedText p = prepare_cue_text("我的猫和你", language_profile("zh"));
  // Neither character gives a reason to break here, so the position gets the last rank, 5.
  EXPECT_EQ(rank_at(p, 1), 5);
  EXPECT_EQ(rank_at(p, 2), 2);  // after 的
  EXPECT_EQ(rank_at(p, 3), 3);  // before 和
}

TEST(BreakRanks, English) {
  auto rank_after = [](const char* text, const char* word) {
    const PreparedText p = prepare_cue_text(text, language_profile("en"));
    const std::u32string w = text::decode_utf8(word);
    // The search includes the following space, so the returned rank belongs to that space. A word
    // that is not found gives no rank, which fails any comparison with a number.
    const size_t at = p.chars.find(w + U" ");
    return at == std::u32string::npos ? std::optional<int>() : rank_at(p, at + w.size());
  };
  EXPECT_EQ(rank_after("I saw the cat", "the"), 4);
  EXPECT_EQ(rank_after("cats and dogs", "cats"), 2);
  EXPECT_EQ(rank_after("cats and dogs", "and"), 3);
  // The full stop decides before the word does: "Mr." ends a sentence with rank 0, while "Mr"
  // below is a word that should not end a line, rank 4.
  EXPECT_EQ(rank_after("Mr. Smith", "Mr."), 0);
  EXPECT_EQ(rank_after("Mr Smith", "Mr"), 4);
  EXPECT_EQ(rank_after("well, yes", "well,"), 1);
  EXPECT_EQ(rank_after("said \"no\" then", "\"no\""), 2);
  EXPECT_EQ(rank_after("I’m here", "I’m"), 3);
  EXPECT_EQ(rank_after("yes !", "yes"), 4);
  EXPECT_EQ(rank_after("THE end", "THE"), 4);
  // Between two letters there is never an opportunity, however long the word.
  const PreparedText p = prepare_cue_text(std::string(60, 'x') + " end", language_profile("en"));
  // Stops the test here if the count is wrong, since the next line indexes the first break.
  ASSERT_EQ(p.breaks.size(), 1u);
  EXPECT_EQ(p.breaks[0].pos, 60u);
}

TEST(BreakRanks, KoreanBreaksAtSpacesUnlessAWordIsTooWide) {
  const PreparedText p = prepare_cue_text("저는 학생 그래요", language_profile("ko"));
  ASSERT_EQ(p.breaks.size(), 2u);
  // The break is at the space, drops that one character and has rank 2 for the ending before it.
  EXPECT_EQ(p.breaks[0], (BreakPoint{2, 1, 2}));  // after 는
  EXPECT_EQ(p.breaks[1], (BreakPoint{5, 1, 3}));
  // 17 syllables are 34 units, wider than 32: every pair may break.
  const PreparedText wide =
      prepare_cue_text("가나다라마바사아자차카타파하가나다", language_profile("ko"));
  // Seventeen syllables have sixteen places between them, and each one is a break.
  EXPECT_EQ(wide.breaks.size(), 16u);
}

TEST(AdjacentWord, LettersDigitsAndApostrophesLowerCased) {
  struct Case {
    std::u32string chars;
    size_t position;
    WordDirection direction;
    std::u32string word;
  };
  // The position is a boundary: backward reads what stands before it, forward what starts at it.
  // Punctuation next to it is stepped over, as "(" is before "The". A curly apostrophe is left out
  // of the word without ending it, a straight one is kept, ² belongs to the word and © does not.
  const Case cases[] = {
      {U"I’m here", 3, WordDirection::Backward, U"im"},
      {U"Don't go", 5, WordDirection::Backward, U"don't"},
      {U"x (The) y", 2, WordDirection::Forward, U"the"},
      {U"ÉCOLE² a", 6, WordDirection::Backward, U"école²"},
      {U"©x ", 2, WordDirection::Backward, U"x"},
      {U"", 0, WordDirection::Forward, U""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(adjacent_word(c.chars, c.position, c.direction), c.word) << text::to_utf8(c.chars);
}

TEST(TrailingBreakClass, StepsOverClosers) {
  struct Case {
    std::u32string chars;
    TrailingBreak expected;
  };
  // After the closers are stepped over, the character before them decides. An ordinary one gives
  // Closer, as in はい」, but closers with nothing before them give None.
  const Case cases[] = {
      {U"はい。", TrailingBreak::SentenceEnd},
      {U"はい。」』", TrailingBreak::SentenceEnd},
      {U"はい、", TrailingBreak::ClauseBreak},
      {U"はい」", TrailingBreak::Closer},
      {U"はい", TrailingBreak::None},
      {U"」」", TrailingBreak::None},
      {U"", TrailingBreak::None},
      {U"♪", TrailingBreak::SentenceEnd},
  };
  for (const Case& c : cases)
    EXPECT_EQ(trailing_break_class(c.chars, c.chars.size()), c.expected) << text::to_utf8(c.chars);
}

}  // namespace
}  // namespace corvale::transcript
