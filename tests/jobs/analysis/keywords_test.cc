// Keyword tokens, chunk keywords and the detail JSON of speech spans.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "jobs/analysis/keyword_lists.h"
#include "jobs/analysis/keywords.h"
#include "jobs/analysis/tinysegmenter.h"

namespace corvale::jobs {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// With the empty default vocabulary a token can be kept only because it is repeated; tests about
// known tokens pass their own set.
std::vector<Keyword> keywords_of(const std::vector<std::string>& texts,
                                 const VocabularySet& vocabulary = {}) {
  return transcript_keywords(texts, vocabulary);
}

TEST(KeywordTokens, NormalisesAndDropsWhatIsNoKeyword) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  // Each row isolates one rule of the tokeniser. The last two pin the length limit from both
  // sides: 32 characters pass, and 40 are dropped rather than cut.
  const Case cases[] = {
      {"", {}},
      {"ありがとう", {}},          // hiragana only
      {"2024", {}},                // digits only
      {"ｒｐｇ", {"rpg"}},         // NFKC and lower case
      {"RPG!", {"rpg"}},           // trimmed to its letters
      {"the yeah okay", {}},       // stop words
      {"a b c", {}},               // one character
      {"カメラ", {"カメラ"}},      // katakana passes
      {std::string(40, 'x'), {}},  // longer than 32 characters
      {std::string(32, 'x'), {std::string(32, 'x')}},
  };
  for (const Case& c : cases) EXPECT_EQ(keyword_tokens(c.text), c.tokens) << c.text;
}

TEST(KeywordTokens, ReadsOnlyTheFirst8192Characters) {
  // 8190 three-byte characters of punctuation, then a word cut after two
  // of its letters.
  std::string text;
  for (int i = 0; i < 8190; ++i) text += "。";
  // 8190 marks and the two letters make 8192 characters, so "g" is the first one past the limit.
  // The marks alone take 24570 bytes, so a limit counted in bytes would end before the word and
  // give nothing.
  EXPECT_THAT(keyword_tokens(text + "rpg"), ElementsAre("rp"));
}

TEST(AcceptedKeywordTokens, AKanjiWordMustStandWhole) {
  struct Case {
    std::vector<std::string> tokens;
    std::vector<std::string> accepted;
  };
  // A token made only of kanji counts as whole when no kanji touches it and the hiragana token
  // after it, if there is one, is a known particle. Katakana may follow, as in "東京" then "タワー". In
  // "東京", "大阪" each spoils the other, so both go.
  const Case cases[] = {
      {{"東京"}, {"東京"}},
      {{"東京", "大阪"}, {}},        // kanji after, and kanji before
      {{"東京", "は"}, {"東京"}},    // particle
      {{"東京", "から"}, {"東京"}},  // particle
      {{"東京", "ほげ"}, {}},        // hiragana that is no particle
      {{"ねえ", "東京"}, {"東京"}},  // last token, non-kanji before
      {{"東京", "タワー"}, {"東京", "タワー"}},
      {{"東京タワー", "大阪"}, {"東京タワー", "大阪"}},  // not all kanji: no rule
      {{"々々", "rpg"}, {"々々", "rpg"}},                // iteration marks are kanji-like
  };
  for (const Case& c : cases)
    EXPECT_EQ(accepted_keyword_tokens(c.tokens), c.accepted) << ::testing::PrintToString(c.tokens);
}

TEST(TranscriptKeywords, KeepsRepeatedOrKnownTokens) {
  EXPECT_THAT(keywords_of({"ｒｐｇ", "ｒｐｇ"}), ElementsAre(Keyword{"rpg", 2}));
  // Every word here occurs twice, yet stop words and single characters are dropped before
  // repetition can save them.
  EXPECT_THAT(keywords_of({"the the yeah yeah x x"}), IsEmpty());
  EXPECT_THAT(keywords_of({"ｒｐｇ"}), IsEmpty());
  EXPECT_THAT(keywords_of({"ｒｐｇ"}, VocabularySet{"rpg"}), ElementsAre(Keyword{"rpg", 1}));
  // "rpg" occurs once and stays because it is known, "camera" because it is repeated. Being known
  // gives no lead in the order: count 3 goes before count 1.
  EXPECT_THAT(keywords_of({"ｒｐｇ", "camera camera camera"}, VocabularySet{"rpg"}),
              ElementsAre(Keyword{"camera", 3}, Keyword{"rpg", 1}));
}

TEST(TranscriptKeywords, KeepsTheSixteenFirstByCountThenBytes) {
  std::vector<std::string> words;
  // Gives "aazz" to "ttzz", 20 words already in byte order, so a word's index is also its rank
  // among words of equal count.
  for (char a = 'a'; a < 'a' + 20; ++a) words.push_back(std::string(2, a) + "zz");
  std::vector<std::string> texts;
  // The words go in backwards, so the expected order can come only from sorting and not from first
  // appearance.
  for (auto it = words.rbegin(); it != words.rend(); ++it) texts.push_back(*it + " " + *it);
  texts.push_back("tttzz tttzz tttzz");
  const auto kept = keywords_of(texts);
  ASSERT_EQ(kept.size(), 16u);
  EXPECT_EQ(kept[0], (Keyword{"tttzz", 3}));
  // Of 21 candidates 16 stay: "tttzz" and the 15 words "aazz" to "oozz". "ppzz" to "ttzz" have the
  // same count of 2 and fall off by byte order alone.
  for (size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i], (Keyword{words[i - 1], 2}));
}

TEST(SpeechSpanDetail, WritesTheMembersInByteOrder) {
  const records::ActivitySpan activity[] = {{0, 2000}};
  // The whole text is compared, so member order matters at each level: "end_ms" before "start_ms",
  // and "keyword_recipe" before "keywords" because "_" sorts before "s". An empty keyword list is
  // still written, as [].
  EXPECT_EQ(speech_span_detail({}, 3, activity),
            "{\"activity\":[{\"end_ms\":2000,\"start_ms\":0}],\"chunk_index\":3,"
            "\"keyword_recipe\":\"tinysegmenter-0.1.1-nfkc-stop-whole-repeat-v2\","
            "\"keywords\":[],\"ownership\":\"timestamp-v1\"}");
  const Keyword keywords[] = {{"rpg", 2}, {"東京", 1}};
  const records::ActivitySpan two[] = {{0, 10}, {20, 30}};
  EXPECT_EQ(
      speech_span_detail(keywords, 0, two),
      "{\"activity\":[{\"end_ms\":10,\"start_ms\":0},{\"end_ms\":30,\"start_ms\":20}],"
      "\"chunk_index\":0,\"keyword_recipe\":\"tinysegmenter-0.1.1-nfkc-stop-whole-repeat-v2\","
      "\"keywords\":[{\"occurrences\":2,\"text\":\"rpg\"},{\"occurrences\":1,\"text\":"
      "\"東京\"}],\"ownership\":\"timestamp-v1\"}");
}

TEST(KeywordLists, HoldTheirWordsOnce) {
  const auto stop = keyword_stop_words();
  const auto particles = keyword_particles();
  // The sets count distinct words, so adding a new word to a list or taking one out must change
  // these figures too.
  EXPECT_EQ(std::set<std::string_view>(stop.begin(), stop.end()).size(), 142u);
  EXPECT_EQ(std::set<std::string_view>(particles.begin(), particles.end()).size(), 88u);
  for (std::string_view w : stop) EXPECT_TRUE(is_keyword_stop_word(w)) << w;
  for (std::string_view w : particles) EXPECT_TRUE(is_keyword_particle(w)) << w;
  EXPECT_FALSE(is_keyword_stop_word("rpg"));
  EXPECT_FALSE(is_keyword_particle("ほげ"));
}

TEST(SegmentWords, SplitsJapaneseIntoWordsAndKeepsEveryCharacter) {
  EXPECT_THAT(segment_words("私の名前は中野です"),
              ElementsAre("私", "の", "名前", "は", "中野", "です"));
  EXPECT_THAT(segment_words(""), IsEmpty());
  EXPECT_THAT(segment_words("あ"), ElementsAre("あ"));
  const std::string mixed = "今日はＲＰＧを2024年に遊んだ! \xff";
  std::string joined;
  for (const std::string& t : segment_words(mixed)) joined += t;
  // Joining the tokens gives back the input, full-width letters, spaces and punctuation included,
  // so segmenting does not normalise. Only the invalid byte FF changes: it becomes U+FFFD, the
  // bytes EF BF BD.
  EXPECT_EQ(joined, "今日はＲＰＧを2024年に遊んだ! \xEF\xBF\xBD");
}

}  // namespace
}  // namespace corvale::jobs
