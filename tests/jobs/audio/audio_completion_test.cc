// Reading the committed prefix of an audio job and closing the job at the
// end of its stream.
#include <gtest/gtest.h>

#include <string>

#include "audio_catalogue.h"
#include "jobs/audio/audio_completion.h"

namespace corvale::jobs {
namespace {

using namespace testing;

class AudioCompletionTest : public AudioCatalogue {
 protected:
  // Commits chunks 0..n-1 of `job`, the last one flagged when `last`.
  void commit_chunks(const JobLease& job, uint64_t n, bool last) {
    for (uint64_t i = 0; i < n; ++i) commit_ok(chunk(i, last && i + 1 == n), job);
  }

  std::string progress(const JobLease& job) {
    return text(
        "SELECT state||' '||progress_done||'/'||coalesce(progress_total,'-')||' token '||"
        "fencing_token||' owner '||coalesce(lease_owner,'-') FROM job WHERE id=" +
        std::to_string(job.job_id));
  }
};

TEST_F(AudioCompletionTest, ClosesOnlyWhenTheReceiptsCoverTheStream) {
  const std::string eof_error =
      "job storage: invalid storage configuration: " + std::string(kEofBeforeAllChunks);
  struct Case {
    const char* what;
    uint64_t committed;
    bool last_flagged;
    int64_t eof_chunks;
    std::string expected;  // "ok" or the error text
    std::string after;
  };
  const Case cases[] = {
      {"empty stream", 0, false, 0, "ok", "done 0/0 token 5 owner -"},
      {"all three, last flagged", 3, true, 3, "ok", "done 3/3 token 5 owner -"},
      {"none flagged last", 3, false, 3, eof_error, "running 3/- token 5 owner media-1"},
      {"one chunk more reported", 3, true, 4, eof_error, "running 3/- token 5 owner media-1"},
      {"one chunk fewer reported", 3, true, 2, eof_error, "running 3/- token 5 owner media-1"},
      {"chunks reported, none committed", 0, false, 1, eof_error,
       "running 0/- token 5 owner media-1"},
  };
  for (const Case& c : cases) {
    const JobLease job = running_job();
    commit_chunks(job, c.committed, c.last_flagged);
    EXPECT_EQ(error_text(finish_audio_job(storage(), job, c.eof_chunks, kNow)), c.expected)
        << c.what;
    EXPECT_EQ(progress(job), c.after) << c.what;
  }
}

TEST_F(AudioCompletionTest, RefusedLeasesAndArguments) {
  const JobLease expired = running_job(kDigest, kNow);
  auto r = finish_audio_job(storage(), expired, 0, kNow);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is_cas_mismatch(r.error()));
  EXPECT_EQ(progress(expired), "running 0/- token 5 owner media-1");

  exec("UPDATE file_entry SET revision=2 WHERE id=" + std::to_string(file_));
  r = finish_audio_job(storage(), job_, 0, kNow);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(is_cas_mismatch(r.error()));

  for (const char* stage : {"ocr", "audio.chunk"}) {
    JobLease other = job_;
    other.stage = stage;
    EXPECT_EQ(error_text(finish_audio_job(storage(), other, 0, kNow)),
              "invalid analysis result: invalid EOF")
        << stage;
  }
  EXPECT_EQ(error_text(finish_audio_job(storage(), job_, -1, kNow)),
            "invalid analysis result: invalid EOF");
  EXPECT_EQ(error_text(finish_audio_job(storage(), job_, 0, -1)),
            "job storage: invalid storage configuration: nonnegative clock required");
}

TEST_F(AudioCompletionTest, CommittedChunksReadsTheContiguousPrefix) {
  auto none = committed_chunks(storage(), job_.job_id);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, (CommittedChunks{0, std::nullopt}));

  commit_chunks(job_, 3, false);
  auto three = committed_chunks(storage(), job_.job_id);
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(*three, (CommittedChunks{3, 2}));

  exec("UPDATE audio_chunk_receipt SET chunk_index=3 WHERE chunk_index=2 AND parent_job_id=" +
       std::to_string(job_.job_id));
  auto gap = committed_chunks(storage(), job_.job_id);
  ASSERT_FALSE(gap.ok());
  EXPECT_EQ(storage::to_string(gap.error()),
            "invalid or incomplete database schema: noncontiguous audio receipts");
}

}  // namespace
}  // namespace corvale::jobs
