// The text rules around a Whisper run: the prompt table, the hint pieces,
// the sentence cuts and the hint echo.
#include "audio/whisper/whisper_text.h"

#include <gtest/gtest.h>

namespace corvale::audio {
namespace {

TEST(BuildInitialPromptTest, TheSixCases) {
  using O = std::optional<std::string>;
  const std::string p1000(1000, 'p'), p990(990, 'p'), h30(30, 'h');
  struct Case {
    const char* name;
    O prompt, hint, result;
  } cases[] = {
      {"nothing", std::nullopt, std::nullopt, std::nullopt},
      {"an empty hint", std::nullopt, "", std::nullopt},
      {"a blank hint", "会話", " \t\u3000", "会話"},
      {"a prompt alone", "会話", std::nullopt, "会話"},
      {"together too long", p1000, h30, p1000},
      {"together within the limit", p990, h30, p990 + h30},
      {"a hint alone", std::nullopt, " 田中 ", "田中"},
      {"a hint of 1,024 bytes", std::nullopt, std::string(1024, 'h'), std::string(1024, 'h')},
      {"a hint of 1,025 bytes", std::nullopt, std::string(1025, 'h'), std::nullopt},
      {"control characters", std::nullopt, "\x01田\n中\x7f\u0085\u009f ", "田中"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_initial_prompt(c.prompt, c.hint), c.result) << c.name;
}

TEST(HintPiecesTest, SplitTrimmedAndBounded) {
  EXPECT_EQ(hint_pieces("田中、佐藤。"), (std::vector<std::string>{"田中", "佐藤"}));
  EXPECT_EQ(hint_pieces(" 田中 、、\u3000佐藤さん。" + std::string(17, 'x') + "、" +
                        std::string(16, 'y')),
            (std::vector<std::string>{"田中", "佐藤さん", std::string(16, 'y')}));
  EXPECT_TRUE(hint_pieces(std::nullopt).empty());
  EXPECT_TRUE(hint_pieces("").empty());
  EXPECT_TRUE(hint_pieces(" \u3000 ").empty());
}

TEST(IsHintEchoTest, OnlyNamesInAnyOrder) {
  const auto pieces = hint_pieces("田中、佐藤。");
  EXPECT_TRUE(is_hint_echo("佐藤。田中！", pieces));
  EXPECT_TRUE(is_hint_echo(" 田中…田中? 佐藤・", pieces));
  EXPECT_FALSE(is_hint_echo("佐藤さん", pieces));
  EXPECT_FALSE(is_hint_echo("、。 ", pieces));
  EXPECT_FALSE(is_hint_echo("佐藤", {}));
  EXPECT_EQ(split_sentence_punctuation("あ、い。う・え！お？a!b,c.d?e…f g\u3000h\u2003i"),
            (std::vector<std::string>{"あ", "い", "う", "え", "お", "a", "b", "c", "d", "e", "f",
                                      "g", "h", "i"}));
}

TEST(SplitSegmentSentencesTest, TheCutRules) {
  using T = std::vector<TokenPiece>;
  using P = std::vector<SentencePiece>;
  struct Case {
    const char* name;
    uint64_t start, end;
    T tokens;
    P pieces;
  } cases[] = {
      {"two sentences", 0, 3000, T{{"わかりました。", 1200}, {"そうですね。", 2500}},
       P{{0, 1200, "わかりました。"}, {1200, 3000, "そうですね。"}}},
      {"a short first sentence", 0, 3000, T{{"はい。", 1200}, {"そうですね。", 2500}},
       P{{0, 3000, "はい。そうですね。"}}},
      {"a short rest", 0, 3000, T{{"わかりました。", 1200}, {"はい。", 2500}},
       P{{0, 3000, "わかりました。はい。"}}},
      {"a full stop does not end a sentence", 0, 3000,
       T{{"Okay then.", 1200}, {" Sure thing", 2500}}, P{{0, 3000, "Okay then. Sure thing"}}},
      {"trailing white space", 0, 3000, T{{"本当ですか？ ", 1000}, {"ええ、本当。", 2000}},
       P{{0, 1000, "本当ですか？ "}, {1000, 3000, "ええ、本当。"}}},
      {"a cut time outside the span", 500, 3000, T{{"わかりました。", 400}, {"そうですね。", 2500}},
       P{{500, 3000, "わかりました。そうですね。"}}},
      {"a cut time at the end", 0, 3000, T{{"わかりました。", 3000}, {"そうですね。", 3000}},
       P{{0, 3000, "わかりました。そうですね。"}}},
      {"a token ending inside a character", 0, 3000,
       T{{"ありがとう\xe3\x80", 800}, {"\x82", 1000}, {"そうですね。", 2500}},
       P{{0, 1000, "ありがとう。"}, {1000, 3000, "そうですね。"}}},
      {"no tokens", 100, 200, T{}, P{{100, 200, ""}}},
      {"a start after the end", 900, 100, T{{"わかりました。", 500}, {"そうですね。", 600}},
       P{{900, 100, "わかりました。そうですね。"}}},
      {"an ill-formed last piece", 0, 100, T{{"\xff", 50}}, P{{0, 100, "\uFFFD"}}},
      // The white space between two sentences once counted towards the rest,
      // so the second sentence was cut off an empty rest and the last piece
      // stopped at 11,640 ms.
      {"white space between sentences and an empty last token", 1840, 17520,
       T{{"ああああ。", 6000}, {"    ", 7000}, {"いいいい。", 11640}, {"", 15000}},
       P{{1840, 6000, "ああああ。"}, {6000, 17520, "    いいいい。"}}},
      {"a rest of white space", 0, 3000,
       T{{"わかりました。", 1000}, {"  \u3000 ", 2000}, {"", 2500}},
       P{{0, 3000, "わかりました。  \u3000 "}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_segment_sentences(c.start, c.end, c.tokens), c.pieces) << c.name;
  }
}

}  // namespace
}  // namespace corvale::audio
