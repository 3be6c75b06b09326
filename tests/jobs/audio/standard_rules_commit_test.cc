// The chunk commit with the program's own transcript rules: long lines are
// split, the seam against the previous chunk's tail is trimmed, and junk
// lines never reach the catalogue.
#include <gtest/gtest.h>

#include <string>

#include "audio_catalogue.h"
#include "jobs/audio/standard_transcript_rules.h"

namespace corvale::jobs {
namespace {

using namespace testing;

class StandardRulesCommitTest : public AudioCatalogue {
 protected:
  void commit_real(records::ChunkResult c) {
    auto r = commit_chunk(storage(), job_, worker_processor(), kNow, std::move(c),
                          standard_transcript_rules());
    ASSERT_TRUE(r.ok()) << to_string(r.error());
  }

  // "ordinal:start-end:text" of the speech spans of one chunk.
  std::string spans_of(int index) {
    return text(
        "SELECT group_concat(ordinal||':'||start_ms||'-'||end_ms||':'||text,' ') FROM (SELECT "
        "s.ordinal,s.start_ms,s.end_ms,s.text FROM analysis_span s JOIN audio_chunk_receipt r "
        "ON s.run_id=r.asr_run_id WHERE r.chunk_index=" +
        std::to_string(index) + " ORDER BY s.ordinal)");
  }
};

TEST_F(StandardRulesCommitTest, LinesAreSplitTrimmedAndFiltered) {
  records::ChunkResult c0 = chunk(0);
  c0.speech = {
      line(1'000, 4'100, "今日は朝から雨が降っていました。でも午後からは晴れて良かったです。"),
      line(5'000, 6'000, "ご視聴ありがとうございました"),
      line(7'000, 7'500, "はい"),
      line(8'000, 8'500, "はい"),
      line(9'000, 9'500, "はい"),
      line(10'000, 11'000, "ああああ、そうですか"),
      line(25'000, 26'000, "今日はいい天気ですね"),
  };
  c0.overlap_tail = {line(25'000, 26'800, "今日はいい天気ですね")};
  commit_real(c0);
  EXPECT_EQ(
      spans_of(0),
      "0:1000-2503:今日は朝から雨が降っていました。 1:2503-4100:でも午後からは晴れて良かったです。 "
      "2:7000-7500:はい 3:10000-11000:ああ、そうですか 4:25000-26000:今日はいい天気ですね");

  records::ChunkResult c1 = chunk(1, true);
  c1.speech = {
      line(26'000, 26'700, "天気ですね"),            // the tail holds it
      line(26'100, 27'500, "天気ですね、それでは"),  // begins with the tail's end
      line(38'000, 39'000, "お疲れ様でした。"),      // 10.5 s after the line before, at the end
  };
  commit_real(c1);
  EXPECT_EQ(spans_of(1), "0:26100-27500:それでは");
}

}  // namespace
}  // namespace corvale::jobs
