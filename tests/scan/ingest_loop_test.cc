// The ingest loop over a prefilled scan channel: batch sizes, the commit
// handshake, the walk summary, cancellation and the link stage.
#include "scan/ingest_loop.h"

#include <gtest/gtest.h>

#include "support/ticking_clock.h"
#include "catalogue_fixture.h"

namespace corvale::scan {
namespace {

// Drives the loop with a stub in place of the commit step, so batches are measured and cleared but
// not stored. Most tests queue their messages, close the sender and only then call run(), which
// works on the test's own thread and keeps the loop's totals and the link results for the
// assertions. Closing matters because the loop goes on receiving while a sender is open. The two
// tests that leave it open end the loop through a failed commit or the cancel flag.
class IngestLoopTest : public testing::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    ctx_.emplace(context_for(lib()));
    steps_.commit = [this](std::vector<FingerprintedFile>& batch,
                           ScanProgress& progress) -> Result<void, ScanError> {
      // Noted before the clear and the failure check, so empty and failed commits appear in
      // commits_ too.
      commits_.push_back(batch.size());
      if (!batch.empty()) ++progress.write_transactions;
      progress.indexed += batch.size();
      batch.clear();
      // Read at each call, so a test can set the flag after SetUp. The batch is already cleared
      // and counted by then.
      if (fail_commit_) return Err{ScanError{storage::StorageError{storage::Closed{}}}};
      return {};
    };
  }

  Result<void, ScanError> run(ScanMessageReceiver& rx, const ScanStages& stages = {}) {
    auto [tx, watch] = new_progress_channel(ScanProgress{});
    LinkRunner links(*ctx_, stages);
    auto r = ingest_loop(*ctx_, rx, tx, progress_, links, stages, steps_);
    // Reached after a failed loop as well, since r is only returned below. Stage callbacks that
    // capture a test's locals rely on this finish() coming before run() returns.
    linked_ = links.finish();
    link_starts_ = links.starts();
    return r;
  }

  // Empty until SetUp; run() dereferences it unchecked.
  std::optional<ScanContext> ctx_;
  IngestSteps steps_;
  std::vector<size_t> commits_;
  bool fail_commit_ = false;
  ScanProgress progress_;
  ProbeCounts linked_;
  uint64_t link_starts_ = 0;
};

TEST_F(IngestLoopTest, ThreeHundredObservationsCommitAs256Then44) {
  auto [tx, rx] = new_scan_channel();
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(tx.send(Observation{}));
  { auto closed = std::move(tx); }
  ASSERT_TRUE(run(rx).ok());
  // 256 observations fill a batch; the 44 left over go out when the channel closes.
  EXPECT_EQ(commits_, (std::vector<size_t>{256, 44}));
  EXPECT_EQ(progress_.discovered, 300u);
  EXPECT_EQ(progress_.indexed, 300u);
}

TEST_F(IngestLoopTest, TheBatchAgeReadsTheInjectedClock) {
  // Every reading of this clock is 60 ms after the last: each observation
  // is older than the 50 ms batch age by the next turn, with no real wait.
  steps_.clock = std::make_shared<testing::TickingClock>(std::chrono::milliseconds(60));
  auto [tx, rx] = new_scan_channel();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tx.send(Observation{}));
  { auto closed = std::move(tx); }
  ASSERT_TRUE(run(rx).ok());
  // The trailing 0 is the commit at close, which is made even with nothing pending.
  EXPECT_EQ(commits_, (std::vector<size_t>{1, 1, 1, 0}));
}

TEST_F(IngestLoopTest, CommitNowCommitsWhatIsPendingBeforeItAnswers) {
  auto [tx, rx] = new_scan_channel();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(tx.send(Observation{}));
  std::promise<void> reply;
  std::future<void> answer = reply.get_future();
  ASSERT_TRUE(tx.send(CommitNow{std::move(reply)}));
  { auto closed = std::move(tx); }
  ASSERT_TRUE(run(rx).ok());
  EXPECT_EQ(commits_, (std::vector<size_t>{10, 0}));  // the handshake, then the close
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST_F(IngestLoopTest, FailedCommitEndsTheLoopAndLeavesTheRequestUnanswered) {
  fail_commit_ = true;
  auto [tx, rx] = new_scan_channel();
  ASSERT_TRUE(tx.send(Observation{}));
  std::promise<void> reply;
  std::future<void> answer = reply.get_future();
  ASSERT_TRUE(tx.send(CommitNow{std::move(reply)}));
  auto r = run(rx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()), "storage has shut down");
  // get() throws because the promise was destroyed without a value. If it were still alive, this
  // call would block.
  EXPECT_THROW(answer.get(), std::future_error);
}

TEST_F(IngestLoopTest, SummaryFileErrorsAndRetriesAreCounted) {
  auto [tx, rx] = new_scan_channel();
  ASSERT_TRUE(tx.send(Retry{}));
  ASSERT_TRUE(tx.send(FileError{ScanError{FileChanged{"/lib/a.mp3"}}}));
  WalkSummary summary;
  summary.notice = "ZIP_UNSUPPORTED";
  summary.last_walk_error = "filesystem error at /lib/x: Permission denied";
  // The four counts differ, so two of them swapped on the way to progress_ would fail the test.
  summary.archives = 4;
  summary.links = 1;
  summary.walk_errors = 2;
  summary.excluded = 3;
  ASSERT_TRUE(tx.send(std::move(summary)));
  { auto closed = std::move(tx); }
  ASSERT_TRUE(run(rx).ok());
  EXPECT_EQ(progress_.discovered, 1u);
  EXPECT_EQ(progress_.file_errors, 1u);
  EXPECT_EQ(progress_.change_retries, 1u);
  EXPECT_EQ(progress_.archives, 4u);
  EXPECT_EQ(progress_.links_skipped, 1u);
  EXPECT_EQ(progress_.walk_errors, 2u);
  EXPECT_EQ(progress_.excluded, 3u);
  // The summary's notice lands in error_text, not the message of the FileError sent earlier, and
  // last_walk_error lands in notice_text.
  EXPECT_EQ(progress_.error_text, "ZIP_UNSUPPORTED");
  EXPECT_EQ(progress_.notice_text, "filesystem error at /lib/x: Permission denied");
}

// tx stays open on purpose: a close would make the loop commit the pending hundred as its last
// batch.
TEST_F(IngestLoopTest, CancelDropsTheBatchUncommitted) {
  auto [tx, rx] = new_scan_channel();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(Observation{}));
  steps_.link_interval = std::chrono::nanoseconds(0);
  // The flag is set while the hundred wait in the batch (the loop publishes
  // after every turn; the sink here sets the flag at the hundredth).
  std::thread canceller;
  // Built here instead of through run(), which keeps the watching end to itself.
  auto [ptx, watch] = new_progress_channel(ScanProgress{});
  canceller = std::thread([&, watch = std::move(watch)]() mutable {
    while (watch.wait_changed() == ProgressWait::Changed) {
      // Compares with >= because the watcher sees just the latest value and may miss the exact
      // hundredth.
      if (watch.latest().discovered >= 100) {
        ctx_->cancel->store(true);
        return;
      }
    }
  });
  LinkRunner links(*ctx_, {});
  auto r = ingest_loop(*ctx_, rx, ptx, progress_, links, {}, steps_);
  // Must precede the join: a canceller still waiting for a change needs the close to leave its
  // loop.
  ptx.close();
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is<Cancelled>());
  // At most an age-driven commit can have slipped in before the flag.
  for (size_t c : commits_) EXPECT_LT(c, 100u);
}

TEST_F(IngestLoopTest, LinkStageRunsAfterCommits) {
  steps_.link_interval = std::chrono::nanoseconds(0);
  // Atomic, so the count holds even if the stage runs on another thread.
  std::atomic<int> reconciled{0};
  ScanStages stages;
  stages.reconcile_folder_works =
      [&](const storage::Storage&,
          std::optional<int64_t> root) -> Result<FolderWorkCounts, storage::StorageError> {
    EXPECT_EQ(root, ctx_->registration.root_id);
    ++reconciled;
    return Err{storage::StorageError{storage::Closed{}}};  // only a message
  };
  stages.link_probe_loop = [](const storage::Storage&, int64_t, const StopFlag&, const CancelFlag&,
                              uint64_t limit) {
    EXPECT_EQ(limit, 256u);
    return ProbeCounts{2, 1, 0};
  };
  auto [tx, rx] = new_scan_channel();
  // Exactly one full batch, so files are committed before the close adds an empty commit.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(tx.send(Observation{}));
  { auto closed = std::move(tx); }
  ASSERT_TRUE(run(rx, stages).ok());
  EXPECT_EQ(reconciled.load(), 1);
  EXPECT_EQ(link_starts_, 1u);
  // The probe loop's counts arrive although reconciling failed: that error ends up in error_text
  // and stops neither the link stage nor the scan.
  EXPECT_EQ(linked_.jobs, 2u);
  EXPECT_EQ(linked_.marks, 1u);
  EXPECT_EQ(progress_.error_text, "storage has shut down");
}

TEST_F(IngestLoopTest, EmptyRootCommitsOneEmptyBatchAndStartsNoLink) {
  auto [tx, rx] = new_scan_channel();
  ASSERT_TRUE(tx.send(WalkSummary{}));
  { auto closed = std::move(tx); }
  ASSERT_TRUE(run(rx).ok());
  EXPECT_EQ(commits_, (std::vector<size_t>{0}));
  // A commit without files gives the link stage nothing to start for.
  EXPECT_EQ(link_starts_, 0u);
}

}  // namespace
}  // namespace corvale::scan
