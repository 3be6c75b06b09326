#include "services/probe/probe_pass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "jobs/probe/probe_catalogue.h"

namespace corvale::jobs::testing {
namespace {
using services::kProbeBatchMax;
using services::probe_lease_owner;
using services::ProbePassCounts;
using services::ProbePassOptions;
using services::ProbeStopFlag;
using services::run_probe_link_loop;
using services::run_probe_pass;
using services::set_probe_scan_stages;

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
  add_scan_job(add_probe_file("RJ01234567/01.wav", "audio").file);
  add_scan_job(add_probe_file("gone.wav", "audio", std::nullopt).file);
  add_scan_job(add_probe_file("b.png", "image").file);
  auto counts = run_probe_pass(storage(), root_, flag(), reader_, UINT64_MAX);
  ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
  EXPECT_EQ(*counts, (ProbePassCounts{3, 1, 1}));
  EXPECT_EQ(done_jobs(), 3);
}

TEST_F(ProbePassTest, ALimitOfZeroOrASetStopFlagOnlyEnqueues) {
  add_probe_file("a.mp4", "video");
  auto limited = run_probe_pass(storage(), std::nullopt, flag(), reader_, 0);
  ASSERT_TRUE(limited.ok());
  EXPECT_EQ(*limited, ProbePassCounts{});
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE state='queued'"), 1);

  add_probe_file("b.mp4", "video");
  auto stopped = run_probe_pass(storage(), std::nullopt, flag(true), reader_, UINT64_MAX);
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(*stopped, ProbePassCounts{});
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE state='queued'"), 2);

  auto loop = run_probe_link_loop(storage(), std::nullopt, flag(), flag(true), reader_, UINT64_MAX);
  ASSERT_TRUE(loop.ok());
  EXPECT_EQ(*loop, ProbePassCounts{});
  auto limit_one = run_probe_link_loop(storage(), std::nullopt, flag(), flag(), reader_, 1);
  ASSERT_TRUE(limit_one.ok());
  EXPECT_EQ(limit_one->probed, 1u);
  EXPECT_EQ(done_jobs(), 1);
}

// The kind probes of a catalogue larger than one part are queued part by
// part: the videos on either side of each part's edge, and the last file,
// all get theirs, through the form for every root and through a root's.
TEST_F(ProbePassTest, TheKindProbesOfALargeCatalogueAreQueuedPartByPart) {
  const std::string videos = "(1,8191,8192,8193,16384,16385,20000)";
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<20000) "
      "INSERT INTO media_item(id,kind,title,normalized_title,role,created_ms,updated_ms) "
      "SELECT 100000+i,CASE WHEN i IN " +
      videos +
      " THEN 'video' ELSE 'audio' END,'t','t',"
      "'track',0,0 FROM n;"
      "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns) SELECT id-100000,id," +
      std::to_string(root_) +
      ",CAST('m'||id AS BLOB),CAST('m'||id AS BLOB),'m',1,1 FROM media_item WHERE id>100000");
  ASSERT_GT(20000, 2 * services::kKindProbePart);
  const std::string queued =
      "SELECT group_concat(file_id) FROM (SELECT file_id FROM job WHERE idempotency_key LIKE "
      "'%:kind' ORDER BY file_id)";
  for (std::optional<int64_t> root : {std::optional<int64_t>{}, std::optional<int64_t>{root_}}) {
    SCOPED_TRACE(root ? "one root" : "every root");
    exec("DELETE FROM job");
    auto counts = run_probe_pass(storage(), root, flag(true), reader_, 0);
    ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
    EXPECT_EQ(text(queued), "1,8191,8192,8193,16384,16385,20000");
  }
}

TEST_F(ProbePassTest, ARunThatLostItsLeaseIsSkippedAndThePassGoesOn) {
  ProbeFile first = add_probe_file("a.wav", "audio");
  const int64_t lost = add_scan_job(first.file);
  add_scan_job(add_probe_file("b.wav", "audio").file);
  // While the first file is read, another runner takes its job over.
  reader_ = [&, taken = false](const std::string&,
                               std::string_view) mutable -> Result<MediaFacts, std::string> {
    if (!taken)
      exec("UPDATE job SET fencing_token=fencing_token+1 WHERE id=" + std::to_string(lost));
    taken = true;
    return MediaFacts{};
  };
  auto counts = run_probe_link_loop(storage(), std::nullopt, flag(), flag(), reader_, UINT64_MAX);
  ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
  EXPECT_EQ(counts->probed, 1u);
  EXPECT_EQ(row(lost).state, "running");
}

TEST_F(ProbePassTest, TheScannersStagesRunThePasses) {
  scan::ScanStages stages;
  set_probe_scan_stages(stages, reader_);
  add_scan_job(add_probe_file("RJ01234567/01.wav", "audio").file);
  add_scan_job(add_probe_file("x.wav", "audio").file);
  scan::ProbeCounts linked =
      stages.link_probe_loop(storage(), root_, flag(), scan::make_cancel_flag(), 1);
  EXPECT_EQ(linked.jobs, 1u);
  EXPECT_EQ(linked.marks, 1u);
  auto drained =
      stages.drain_probe_jobs(storage(), root_, UINT64_MAX, scan::make_cancel_flag(), {});
  ASSERT_TRUE(drained.ok());
  EXPECT_EQ(drained->jobs, 1u);
  EXPECT_EQ(drained->marks, 0u);
}

// A pass whose pauses move the test's clock instead of sleeping and whose
// log lines are kept.
class ProbeOverrunTest : public ProbePassTest {
 protected:
  ProbeOverrunTest() {
    options_.sleep = [this](std::chrono::milliseconds d) {
      slept_ += d;
      clock_->advance(d);
    };
    options_.log = [this](std::string_view line) { log_.emplace_back(line); };
  }

  // Three audio files of one code folder, each with a queued scan job.
  std::vector<ProbeFile> three_tracks() {
    std::vector<ProbeFile> files;
    for (const char* name : {"RJ01234567/01.wav", "RJ01234567/02.wav", "RJ01234567/03.wav"}) {
      files.push_back(add_probe_file(name, "audio"));
      add_scan_job(files.back().file);
    }
    return files;
  }

  int64_t linked_media() {
    return query("SELECT count(*) FROM media_item WHERE work_id IS NOT NULL");
  }

  // Commits numbered in `overrunning` (from 1) run past the 500 ms budget.
  void overrun_commits(std::vector<int> overrunning) {
    options_.run.inside_commit = [this, overrunning, n = 0]() mutable {
      ++n;
      if (std::find(overrunning.begin(), overrunning.end(), n) != overrunning.end())
        clock_->advance(std::chrono::milliseconds(600));
    };
  }

  ProbePassOptions options_;
  std::vector<std::string> log_;
  std::chrono::milliseconds slept_{0};
};

// A batch's commit past its budget is made again in halves, down to one
// job; a job that overruns alone is made again, and failed with its own
// code once every try overran. The other jobs are committed and linked
// whatever happens to it, and the pass ends well.
struct CommitOverrunCase {
  std::vector<int> overrunning;  // commit transactions that overrun, from 1
  uint64_t linked;
  std::string states;  // of the three jobs, in id order
  bool first_failed;
};

class CommitOverrunTest : public ProbeOverrunTest,
                          public ::testing::WithParamInterface<CommitOverrunCase> {};

TEST_P(CommitOverrunTest, ACommitPastItsBudgetIsMadeAgainSmallerAndThePassGoesOn) {
  const CommitOverrunCase& c = GetParam();
  three_tracks();
  const int64_t first = query("SELECT min(id) FROM job");
  overrun_commits(c.overrunning);
  auto counts = run_probe_pass(storage(), root_, flag(), reader_, UINT64_MAX, options_);
  ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
  EXPECT_EQ(counts->probed, c.linked);
  EXPECT_EQ(counts->linked, c.linked);
  EXPECT_EQ(linked_media(), static_cast<int64_t>(c.linked));
  EXPECT_EQ(text("SELECT group_concat(state) FROM (SELECT state FROM job ORDER BY id)"), c.states);
  std::vector<std::string> log = {
      "probe: a commit of 3 jobs ran past its write budget; committing them in halves"};
  if (c.first_failed) {
    EXPECT_EQ(row(first).error_code, std::optional<std::string>("write_budget_exceeded"));
    log.push_back("probe: job " + std::to_string(first) +
                  " failed with write_budget_exceeded: its commit ran past its write budget on "
                  "every try");
  }
  EXPECT_EQ(log_, log);
  // No job was claimed twice: nothing waited for a lease to run out.
  EXPECT_EQ(query("SELECT max(attempts) FROM job"), 1);
  EXPECT_LT(slept_, std::chrono::milliseconds(kProbeLeaseMs));
}

INSTANTIATE_TEST_SUITE_P(
    Overruns, CommitOverrunTest,
    ::testing::Values(CommitOverrunCase{{1}, 3, "done,done,done", false},
                      // The first job alone overruns twice; its third try commits.
                      CommitOverrunCase{{1, 2, 3}, 3, "done,done,done", false},
                      // Every try of the first job alone overruns.
                      CommitOverrunCase{{1, 2, 3, 4}, 2, "failed,done,done", true}));

// A commit that overruns on every try never stops the pass: each job is
// failed with its own code, the pass and the scan's drain stage end well
// and no job is left queued or running.
TEST_F(ProbeOverrunTest, OverrunsWithoutEndFailTheirJobsAndNeverStopThePass) {
  three_tracks();
  options_.run.inside_commit = [this] { clock_->advance(std::chrono::milliseconds(600)); };
  auto counts = run_probe_pass(storage(), root_, flag(), reader_, UINT64_MAX, options_);
  ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
  EXPECT_EQ(*counts, ProbePassCounts{});
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE state='failed' AND "
                  "error_code='write_budget_exceeded'"),
            3);
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE state IN ('queued','running')"), 0);

  add_scan_job(add_probe_file("RJ01234567/04.wav", "audio").file);
  scan::ScanStages stages;
  set_probe_scan_stages(stages, reader_, options_);
  auto drained =
      stages.drain_probe_jobs(storage(), root_, UINT64_MAX, scan::make_cancel_flag(), {});
  ASSERT_TRUE(drained.ok()) << storage::to_string(drained.error());
  EXPECT_EQ(drained->jobs, 0u);
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE state IN ('queued','running')"), 0);
}

// Batches of any size, with the files read on several threads at once,
// probe every job once; a claim starts after the last job the pass took,
// and goes back to the start for a job that became due behind it.
TEST_F(ProbeOverrunTest, BatchesAndReaderThreadsProbeEveryJobOnce) {
  std::vector<int64_t> jobs;
  for (int i = 0; i < 7; ++i) {
    jobs.push_back(
        add_scan_job(add_probe_file("RJ0123456" + std::to_string(i) + "/01.wav", "audio").file));
  }
  auto calls = std::make_shared<std::atomic<int>>(0);
  reader_ = [calls](const std::string&, std::string_view) -> Result<MediaFacts, std::string> {
    calls->fetch_add(1);
    return MediaFacts{};
  };
  options_.readers = 4;
  for (size_t batch : {size_t{1}, size_t{3}, kProbeBatchMax}) {
    SCOPED_TRACE(batch);
    exec("UPDATE job SET state='queued',lease_owner=NULL,lease_until_ms=NULL,attempts=0");
    calls->store(0);
    options_.batch = batch;
    // The second job's lease was held by a killed process: it is due once
    // the others ran, behind the claim's cursor.
    exec("UPDATE job SET state='running',lease_owner='probe:999999999:1',lease_until_ms=" +
         std::to_string(now() + 1'000) + " WHERE id=" + std::to_string(jobs[1]));
    auto counts = run_probe_pass(storage(), root_, flag(), reader_, UINT64_MAX, options_);
    ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
    EXPECT_EQ(counts->probed, 7u);
    EXPECT_EQ(calls->load(), 7);
    EXPECT_EQ(query("SELECT count(*) FROM job WHERE state='done' AND attempts=1"), 7);
  }
}

// The batches claimed ahead while one commits never take more than the
// limit, and run to their end when the stop flag is set meanwhile: the pass
// leaves no job running under its lease, and takes nothing after the flag.
TEST_F(ProbeOverrunTest, BatchesClaimedAheadKeepTheLimitAndRunToTheirEndAfterAStop) {
  struct Case {
    uint64_t limit;
    bool stop_in_first_commit;
  };
  for (const Case& c : {Case{3, false}, Case{UINT64_MAX, true}}) {
    SCOPED_TRACE(c.limit);
    exec("DELETE FROM job");
    for (int i = 0; i < 6; ++i) {
      add_scan_job(
          add_probe_file(
              "RJ0" + std::to_string(2345670 + i) + (c.limit == 3 ? "/01.wav" : "/02.wav"), "audio")
              .file);
    }
    ProbeStopFlag stop = flag();
    options_.batch = 1;
    options_.run.inside_commit = [stop, &c] {
      if (c.stop_in_first_commit) stop->store(true);
    };
    auto counts = run_probe_pass(storage(), root_, stop, reader_, c.limit, options_);
    ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
    // Under the limit; or the first batch and those claimed ahead of its
    // commit.
    const size_t done = c.stop_in_first_commit ? 1 + services::kProbeBatchesAhead : 3;
    EXPECT_EQ(counts->probed, done);
    std::string states;
    for (size_t i = 0; i < 6; ++i)
      states += std::string(i ? "," : "") + (i < done ? "done" : "queued");
    EXPECT_EQ(text("SELECT group_concat(state) FROM (SELECT state FROM job ORDER BY id)"), states);
  }
}

// A job that a killed process left running is taken by the next start's
// pass as soon as its lease runs out; a live lease of this process is not
// waited for.
TEST_F(ProbeOverrunTest, AJobLeftRunningByAKilledProcessIsTakenWhenItsLeaseRunsOut) {
  const ProbeFile left = add_probe_file("RJ01234567/01.wav", "audio");
  const int64_t job = add_scan_job(left.file, "running", 1, now() + 5'000);
  exec("UPDATE job SET lease_owner='probe:999999999:1' WHERE id=" + std::to_string(job));
  add_scan_job(add_probe_file("RJ01234567/02.wav", "audio").file);
  auto counts = run_probe_pass(storage(), root_, flag(), reader_, UINT64_MAX, options_);
  ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
  EXPECT_EQ(*counts, (ProbePassCounts{2, 2, 0}));
  EXPECT_EQ(row(job).state, "done");
  EXPECT_EQ(slept_, std::chrono::milliseconds(5'000));
  EXPECT_EQ(linked_media(), 2);

  // A stop flag set while the pass waits ends the wait.
  const int64_t again =
      add_scan_job(add_probe_file("RJ01234567/03.wav", "audio").file, "running", 1, now() + 5'000);
  exec("UPDATE job SET lease_owner='probe:999999999:1' WHERE id=" + std::to_string(again));
  ProbeStopFlag stop = flag();
  options_.sleep = [this, stop](std::chrono::milliseconds d) {
    clock_->advance(d);
    stop->store(true);
  };
  auto stopped = run_probe_pass(storage(), root_, stop, reader_, UINT64_MAX, options_);
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(stopped->probed, 0u);
  EXPECT_EQ(row(again).state, "running");

  // A live lease held in this process (another pass's) is not waited for.
  exec("UPDATE job SET lease_owner='" + probe_lease_owner(1) + "',lease_until_ms=" +
       std::to_string(now() + kProbeLeaseMs) + " WHERE id=" + std::to_string(again));
  slept_ = std::chrono::milliseconds(0);
  options_.sleep = [this](std::chrono::milliseconds d) { slept_ += d; };
  auto live = run_probe_pass(storage(), root_, flag(), reader_, UINT64_MAX, options_);
  ASSERT_TRUE(live.ok());
  EXPECT_EQ(live->probed, 0u);
  EXPECT_EQ(slept_, std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace corvale::jobs::testing
