// The chunk rules: repeated lines, interjection clusters and the closing
// greeting, and what the dropped list carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transcript/junk_filter.h"

namespace corvale::transcript {
namespace {

TranscriptSegment seg(uint64_t start, std::string text, uint64_t end = 0) {
  return TranscriptSegment{start, end ? end : start + 500, std::move(text), std::nullopt};
}

// "text@start" for kept lines, "text@start:Reason" for dropped ones.
std::string summary(const JunkFilterResult& r) {
  std::string out;
  for (const auto& s : r.kept) out += s.text + "@" + std::to_string(s.start_ms) + " ";
  out += "|";
  for (const auto& [s, why] : r.dropped)
    out +=
        " " + s.text + "@" + std::to_string(s.start_ms) + ":" + std::string(drop_reason_name(why));
  return out;
}

struct Case {
  const char* what;
  std::vector<TranscriptSegment> earlier;
  std::vector<TranscriptSegment> chunk;
  bool is_last;
  std::string expected;
};

TEST(JunkFilter, ChunkRules) {
  const Case cases[] = {
      {"two はい pass", {}, {seg(0, "はい"), seg(1000, "はい")}, false, "はい@0 はい@1000 |"},
      {"three はい keep the first",
       {},
       {seg(0, "はい"), seg(1000, "はい"), seg(2000, "はい")},
       false,
       "はい@0 | はい@1000:RepeatedLine はい@2000:RepeatedLine"},
      {"two long lines keep the first",
       {},
       {seg(0, "ありがとう"), seg(1000, "ありがとう！")},
       false,
       "ありがとう@0 | ありがとう！@1000:RepeatedLine"},
      {"a line dropped by the line check does not separate a run",
       {},
       {seg(0, "ありがとう"), seg(500, "！？"), seg(1000, "ありがとう")},
       false,
       "ありがとう@0 | ！？@500:EmptyText ありがとう@1000:RepeatedLine"},
      {"the earlier speech ends with the chunk's first line",
       {seg(0, "こんにちは"), seg(1000, "ありがとう")},
       {seg(27000, "ありがとう"), seg(28000, "またね")},
       false,
       "またね@28000 | ありがとう@27000:RepeatedLine"},
      {"only the chunk's first run counts the earlier speech",
       {seg(0, "はい")},
       {seg(27000, "そうです"), seg(28000, "はい")},
       false,
       "そうです@27000 はい@28000 |"},
      {"interjections within 6000 ms form a cluster",
       {},
       {seg(1000, "あっ"), seg(5000, "はぁ"), seg(11000, "んー")},
       false,
       "| あっ@1000:InterjectionCluster はぁ@5000:InterjectionCluster "
       "んー@11000:InterjectionCluster"},
      {"one millisecond more cuts the cluster",
       {},
       {seg(1000, "あっ"), seg(5000, "はぁ"), seg(11001, "んー")},
       false,
       "あっ@1000 はぁ@5000 んー@11001 |"},
      {"an earlier interjection counts but stays",
       {seg(20000, "ふぅ")},
       {seg(26000, "あっ"), seg(27000, "はぁ"), seg(28000, "そうですね")},
       false,
       "そうですね@28000 | あっ@26000:InterjectionCluster はぁ@27000:InterjectionCluster"},
      {"full-size vowels are not interjections",
       {},
       {seg(1000, "えっ"), seg(2000, "うん"), seg(3000, "おお")},
       false,
       "えっ@1000 うん@2000 おお@3000 |"},
      {"a closing greeting 10000 ms after the line before is dropped at the end",
       {},
       {seg(0, "それでは", 1000), seg(11000, "お疲れ様でした。")},
       true,
       "それでは@0 | お疲れ様でした。@11000:ClosingPhrase"},
      {"at 9999 ms it stays",
       {},
       {seg(0, "それでは", 1000), seg(10999, "お疲れ様でした。")},
       true,
       "それでは@0 お疲れ様でした。@10999 |"},
      {"not the last chunk: it stays",
       {},
       {seg(0, "それでは", 1000), seg(11000, "お疲れ様でした。")},
       false,
       "それでは@0 お疲れ様でした。@11000 |"},
      {"the reference is the earlier speech when the chunk has no line before",
       {seg(0, "それでは", 16000)},
       {seg(26000, "おつかれさまでした")},
       true,
       "| おつかれさまでした@26000:ClosingPhrase"},
      {"no reference at all drops it",
       {},
       {seg(0, "お疲れさまでした")},
       true,
       "| お疲れさまでした@0:ClosingPhrase"},
      {"dropped lines carry the incoming text and come by start",
       {},
       {seg(3000, " はい "), seg(2000, " OK "), seg(4000, "はい"), seg(5000, "はい")},
       false,
       "はい@3000 |  OK @2000:NotJapanese はい@4000:RepeatedLine はい@5000:RepeatedLine"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(summary(filter_junk_segments(c.earlier, c.chunk, c.is_last)), c.expected) << c.what;
}

TEST(JunkFilter, NeverChangesTimesOrConfidence) {
  TranscriptSegment s{100, 900, " ああああ ", 8000};
  const JunkFilterResult r = filter_junk_segments({}, {s}, false);
  ASSERT_EQ(r.kept.size(), 1u);
  EXPECT_EQ(r.kept[0], (TranscriptSegment{100, 900, "ああ", 8000}));
}

}  // namespace
}  // namespace corvale::transcript
