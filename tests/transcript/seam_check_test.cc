// The seam check against the previous chunk's overlap tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transcript/seam_check.h"

namespace corvale::transcript {
namespace {

TranscriptSegment seg(uint64_t start, uint64_t end, std::string text) {
  return TranscriptSegment{start, end, std::move(text), std::nullopt};
}

SeamVerdict trim(size_t bytes) { return {SeamVerdict::Kind::TrimPrefix, bytes}; }
constexpr SeamVerdict kKeep{};
constexpr SeamVerdict kDuplicate{SeamVerdict::Kind::Duplicate, 0};

TEST(SeamCheck, Verdicts) {
  const std::vector<TranscriptSegment> tail = {seg(24000, 26500, "今日はいい天気ですね")};
  struct Case {
    const char* what;
    std::vector<TranscriptSegment> reference;
    TranscriptSegment segment;
    SeamVerdict expected;
  };
  const std::string opening = "天気ですね、";
  const Case cases[] = {
      {"repeated opening", tail, seg(26000, 28000, "天気ですね、それでは"), trim(opening.size())},
      {"white space after the overlap is cut too", tail,
       seg(26000, 28000, "天気ですね 、 それでは"), trim(std::string("天気ですね 、 ").size())},
      {"held whole", tail, seg(26000, 27000, "天気ですね"), kDuplicate},
      {"held whole after normalising", tail, seg(26000, 27000, "天気 ですね！"), kDuplicate},
      {"touching ends do not overlap", tail, seg(26500, 28000, "天気ですね、それでは"), kKeep},
      {"one shared character is not enough",
       {seg(24000, 26500, "今日は天")},
       seg(26000, 28000, "天気です"),
       kKeep},
      {"an empty key", tail, seg(26000, 27000, "…！？"), kKeep},
      {"the longest overlap of all references wins",
       {seg(24000, 26500, "それは天気"), seg(25000, 26600, "今日はいい天気です")},
       seg(26000, 28000, "天気ですか"),
       trim(std::string("天気です").size())},
      {"a key of two characters straddling the overlap",
       {seg(24000, 26500, "今日はあ平")},
       seg(26000, 28000, "あ㍻です"),
       trim(std::string("あ㍻です").size())},
      {"a key of two characters ending at the overlap",
       {seg(24000, 26500, "今日は平成")},
       seg(26000, 28000, "㍻です"),
       trim(std::string("㍻").size())},
  };
  for (const Case& c : cases)
    EXPECT_EQ(duplicates_overlapping_segment(c.reference, c.segment), c.expected) << c.what;
}

TEST(SeamCheck, DropOverlapDuplicatesTrimsOrDrops) {
  const std::vector<TranscriptSegment> tail = {seg(24000, 26500, "今日はいい天気ですね"),
                                               seg(24000, 26500, "今日はあ平")};
  std::vector<TranscriptSegment> chunk = {
      seg(26000, 28000, "天気ですね、それでは"), seg(26000, 27000, "天気ですね"),
      seg(26000, 28000, "あ㍻です"), seg(28000, 29000, "天気ですね"), seg(26100, 26900, "！？")};
  chunk[0].confidence_bp = 7000;
  const std::vector<TranscriptSegment> expected = {
      TranscriptSegment{26000, 28000, "それでは", 7000}, seg(28000, 29000, "天気ですね"),
      seg(26100, 26900, "！？")};
  EXPECT_EQ(drop_overlap_duplicates(tail, chunk), expected);
  EXPECT_TRUE(drop_overlap_duplicates(tail, {}).empty());
}

TEST(SeamCheck, LongKeysStayLinear) {
  // A reference and a segment of 100,000 equal characters but one.
  std::string a, b;
  for (int i = 0; i < 100000; ++i) a += "あ";
  b = a + "い";
  const std::vector<TranscriptSegment> reference = {seg(0, 2000, a)};
  EXPECT_EQ(duplicates_overlapping_segment(reference, seg(1000, 3000, b)), trim(a.size()));
}

}  // namespace
}  // namespace corvale::transcript
