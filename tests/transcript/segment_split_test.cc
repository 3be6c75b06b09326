// The segment split: when a segment is cut, where, and how its time is
// shared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/unicode.h"
#include "text_builders.h"
#include "transcript/segment_split.h"

namespace corvale::transcript {
namespace {

std::string chars(int n, int from = 0) { return testing::ideographs(n, from); }

using records::TranscriptSegment;

TranscriptSegment seg(uint64_t start, uint64_t end, std::string text) {
  return TranscriptSegment{start, end, std::move(text), 6000};
}

std::string show(const std::vector<TranscriptSegment>& pieces) {
  std::string out;
  for (const auto& p : pieces)
    out += std::to_string(p.start_ms) + "-" + std::to_string(p.end_ms) + " " +
           std::to_string(text::count_scalars(p.text)) + "|";
  return out;
}

TEST(SegmentSplit, WhenASegmentIsCut) {
  const std::string two_sentences = chars(10) + "。" + chars(19, 50) + "。";  // 31 characters
  struct Case {
    const char* what;
    TranscriptSegment segment;
    std::string expected;  // "same" when it comes back unchanged
  };
  const Case cases[] = {
      {"30 characters", seg(0, 9000, chars(9) + "。" + chars(9, 20) + "。" + chars(9, 40) + "！"),
       "same"},
      {"31 characters, two sentences", seg(0, 3100, two_sentences), "0-1100 11|1100-3100 20|"},
      {"40 characters without terminators", seg(0, 9000, chars(40)), "same"},
      {"700 ms for two pieces", seg(0, 700, two_sentences), "same"},
      {"800 ms for two pieces", seg(0, 800, two_sentences), "0-283 11|283-800 20|"},
      {"no time span", seg(500, 500, two_sentences), "same"},
      {"end before start", seg(500, 400, two_sentences), "same"},
      {"10 and 21 characters over 3000 ms", seg(0, 3000, chars(9) + "。" + chars(20, 50) + "。"),
       "0-967 10|967-3000 21|"},
  };
  for (const Case& c : cases) {
    const auto pieces = audio_split_items(c.segment);
    if (c.expected == "same")
      EXPECT_EQ(pieces, std::vector<TranscriptSegment>{c.segment}) << c.what;
    else
      EXPECT_EQ(show(pieces), c.expected) << c.what;
  }
}

TEST(SegmentSplit, SentencesClausesAndShortPieces) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> pieces;
  };
  const std::string a = chars(10), b = chars(20, 30), c = chars(12, 60), d = chars(13, 80);
  const Case cases[] = {
      {"a short first sentence stays its own piece",
       "はい。" + b + "。" + chars(10, 70) + "。",
       {"はい。", b + "。", chars(10, 70) + "。"}},
      {"a short sentence joins the one before",
       a + "。" + b + "。 はい。",
       {a + "。", b + "。はい。"}},
      {"punctuation after the end stays with the sentence",
       a + "？！" + b + "…。、" + chars(3, 90),
       {a + "？！", b + "…。、" + chars(3, 90)}},
      {"a long sentence is cut after its clause marks",
       c + "、" + d + "、" + c + "。",
       {c + "、", d + "、", c + "。"}},
      {"white space between sentences goes", a + "。   " + b + "! ", {a + "。", b + "!"}},
  };
  for (const Case& k : cases) {
    std::vector<std::string> texts;
    for (const auto& p : audio_split_items(seg(0, 60000, k.text))) texts.push_back(p.text);
    EXPECT_EQ(texts, k.pieces) << k.what;
  }
}

TEST(SegmentSplit, ThreeClausesShareTheSpanAndKeepTheConfidence) {
  const std::string text =
      chars(12) + "、" + chars(12, 20) + "、" + chars(14, 40);  // 40 characters
  const auto pieces = audio_split_items(seg(1000, 2200, text));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(show(pieces), "1000-1390 13|1390-1780 13|1780-2200 14|");
  EXPECT_TRUE(pieces[0].text.ends_with("、"));
  EXPECT_TRUE(pieces[1].text.ends_with("、"));
  for (const auto& p : pieces) EXPECT_EQ(p.confidence_bp, 6000u);
}

TEST(SegmentSplit, UnchangedTextIsNotTrimmed) {
  const TranscriptSegment s = seg(0, 1000, "  はい。  ");
  EXPECT_EQ(audio_split_items(s), std::vector<TranscriptSegment>{s});
}

}  // namespace
}  // namespace corvale::transcript
