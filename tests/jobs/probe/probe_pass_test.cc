/*
 * Runs whole probe passes against a test catalogue: jobs are queued, claimed, read through a
 * scripted facts reader and committed, and the returned counts are compared with the job rows. The
 * tests cover the single pass, the link loop that takes a second flag, and the same work reached
 * through the scanner's stage hooks. Limits, stop flags and a lease lost in mid-run decide how
 * many jobs get done.
 */
#include "jobs/probe/probe_pass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "jobs/probe/probe_catalogue.h"

namespace corvale::jobs::testing {
namespace {

class ProbePassTest : public ProbeCatalogue {
 protected:
  ProbeStopFlag flag(bool set = false) { return std::make_shared<std::atomic<bool>>(set); }
  int64_t done_jobs() { return query("SELECT count(*) FROM job WHERE state='done'"); }

  MediaFactsReader reader_ = ScriptedFacts{}.reader(MediaFacts{});
};

TEST_F(ProbePassTest, OwnerNamesTheProcessAndTheStart) {
  EXPECT_EQ(probe_lease_owner(1234), "probe:" + std::to_string(::getpid()) + ":1234");
}

TEST_F(ProbePassTest, DrainsEveryDueJobAndCountsWhatHappened) {
  // Three jobs give {3, 1, 1}: three probed, one with a code in its path, and one whose file has
  // no contents on disk. The unreadable one still ends as done.
  add_scan_job(add_probe_file("RJ01234567/01.wav", "audio").file);
  add_scan_job(add_probe_file("gone.wav", "audio", std::nullopt).file);
  add_scan_job(add_probe_file("b.png", "image").file);
  auto counts = run_probe_pass(storage(), root_, flag(), reader_, UINT64_MAX);
  ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
  EXPECT_EQ(*counts, (ProbePassCounts{3, 1, 1}));
  EXPECT_EQ(done_jobs(), 3);
}

TEST_F(ProbePassTest, ALimitOfZeroOrASetStopFlagOnlyEnqueues) {
  // No scan job is added, because the pass queues a kind probe for a video by itself, before the
  // limit or the stop flag is applied.
  add_probe_file("a.mp4", "video");
  auto limited = run_probe_pass(storage(), std::nullopt, flag(), reader_, 0);
  ASSERT_TRUE(limited.ok());
  EXPECT_EQ(*limited, ProbePassCounts{});
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE state='queued'"), 1);

  add_probe_file("b.mp4", "video");
  auto stopped = run_probe_pass(storage(), std::nullopt, flag(true), reader_, UINT64_MAX);
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(*stopped, ProbePassCounts{});
  // Two, not three: the waiting probe of a.mp4 is not queued a second time.
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE state='queued'"), 2);

  auto loop = run_probe_link_loop(storage(), std::nullopt, flag(), flag(true), reader_, UINT64_MAX);
  ASSERT_TRUE(loop.ok());
  EXPECT_EQ(*loop, ProbePassCounts{});
  // With both flags clear the limit alone ends the loop, so one of the two waiting jobs stays
  // queued.
  auto limit_one = run_probe_link_loop(storage(), std::nullopt, flag(), flag(), reader_, 1);
  ASSERT_TRUE(limit_one.ok());
  EXPECT_EQ(limit_one->probed, 1u);
  EXPECT_EQ(done_jobs(), 1);
}

TEST_F(ProbePassTest, ARunThatLostItsLeaseIsSkippedAndThePassGoesOn) {
  ProbeFile first = add_probe_file("a.wav", "audio");
  const int64_t lost = add_scan_job(first.file);
  add_scan_job(add_probe_file("b.wav", "audio").file);
  // While the first file is read, another runner takes its job over.
  reader_ = [&, taken = false](const std::string&,
                               std::string_view) mutable -> Result<MediaFacts, std::string> {
    // Raising the token makes the runner's copy stale, so its commit is refused. This happens on
    // the first call alone; the second job must commit normally.
    if (!taken)
      exec("UPDATE job SET fencing_token=fencing_token+1 WHERE id=" + std::to_string(lost));
    taken = true;
    return MediaFacts{};
  };
  auto counts = run_probe_link_loop(storage(), std::nullopt, flag(), flag(), reader_, UINT64_MAX);
  ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
  EXPECT_EQ(counts->probed, 1u);
  // The row keeps its running state and its unexpired lease, so the loop does not claim it again.
  EXPECT_EQ(row(lost).state, "running");
}

TEST_F(ProbePassTest, TheScannersStagesRunThePasses) {
  scan::ScanStages stages;
  set_probe_scan_stages(stages, reader_);
  add_scan_job(add_probe_file("RJ01234567/01.wav", "audio").file);
  add_scan_job(add_probe_file("x.wav", "audio").file);
  // The limit of 1 takes the older job, whose path holds the code; the drain below then finds the
  // one without a code.
  scan::ProbeCounts linked =
      stages.link_probe_loop(storage(), root_, flag(), scan::make_cancel_flag(), 1);
  EXPECT_EQ(linked.jobs, 1u);
  EXPECT_EQ(linked.marks, 1u);
  auto drained = stages.drain_probe_jobs(storage(), root_, UINT64_MAX, scan::make_cancel_flag());
  ASSERT_TRUE(drained.ok());
  EXPECT_EQ(drained->jobs, 1u);
  EXPECT_EQ(drained->marks, 0u);
}

}  // namespace
}  // namespace corvale::jobs::testing
