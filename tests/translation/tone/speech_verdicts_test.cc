/*
 * Turns Korean sentences into counts of polite and plain endings, then checks the two routes to a
 * speech level: from such counts and from the words of descriptive texts. Each table row is a
 * separate call on plain values, so rows share no state and their order does not matter.
 */
#include "translation/tone/speech_verdicts.h"

#include <gtest/gtest.h>

#include "translation/tone/sentence_endings.h"

namespace corvale::translation {
namespace {

TEST(SentenceEndings, CountsPoliteThenPlainSentences) {
  const std::pair<std::string, SentenceEndings> cases[] = {
      {"감사합니다.", {1, 0}},
      {"그래? 알았어.", {0, 2}},
      {"하하하!", {0, 0}},  // laughter
      {"편지.", {0, 0}},    // a noun that looks like an ending
      {"마사지~", {0, 0}},
      {"할게", {0, 1}},  // ㄹ before 게
      {"먹게", {0, 0}},
      {"네", {1, 0}},
      {"응", {0, 1}},
      {"집", {0, 0}},
      {"Hello. OK!", {0, 0}},  // no Hangul: skipped
      {"좋아요♡ 가자♪그렇군\n합니까", {2, 2}},
      {"하십니까? 좋습니까", {2, 0}},
      {"가십시오。괜찮은데", {1, 1}},
      {"알았어 ㅋㅋ", {0, 1}},  // jamo are not syllables: the word before decides
      {"", {0, 0}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(count_sentence_endings(text), want) << text;
}

// The sample lists plain lines before polite ones. 9 and 3 make twelve lines with 75% plain,
// enough for Banmal; 8 and 3 are one line short, and 8 and 4 reach twelve but only 66.7%.
TEST(SampleVerdict, NeedsTwelveLinesAndSeventyPercent) {
  struct Case {
    SpeechSample sample;
    std::optional<SpeechLevel> want;
  };
  const Case cases[] = {
      {{8, 3}, std::nullopt},
      {{9, 3}, SpeechLevel::Banmal},
      {{8, 4}, std::nullopt},
      {{3, 9}, SpeechLevel::Jondaetmal},
      {{0, 12}, SpeechLevel::Jondaetmal},
      {{7, 3, true}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(speech_level_from_sample(c.sample), c.want)
        << c.sample.plain << "/" << c.sample.polite;
  }
}

TEST(TextVerdict, OneKindOfWordDecides) {
  using Texts = std::vector<std::string>;
  EXPECT_EQ(speech_level_from_texts(Texts{"メイドさんの耳かき"}), SpeechLevel::Jondaetmal);
  // Words for both levels cancel out, here inside one text and in the last check across two texts.
  EXPECT_EQ(speech_level_from_texts(Texts{"妹メイドの添い寝"}), std::nullopt);
  EXPECT_EQ(speech_level_from_texts(Texts{"癒やしの朗読"}), std::nullopt);
  EXPECT_EQ(speech_level_from_texts(Texts{}), std::nullopt);
  EXPECT_EQ(speech_level_from_texts(Texts{"癒やし", "幼馴染と"}), SpeechLevel::Banmal);
  EXPECT_EQ(speech_level_from_texts(Texts{"여동생", "주인님"}), std::nullopt);
}

}  // namespace
}  // namespace corvale::translation
