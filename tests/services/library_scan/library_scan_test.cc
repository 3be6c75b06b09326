// The library scan driver over scripted scans: queue order, interrupts by
// new roots, removal marks, start failures and the 200 ms gate on counts.
#include "services/library_scan/library_scan.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "commands/library_scan/scan_service.h"
#include "dispatch_test_support.h"

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;
using records::LibraryProgress;
using records::LibraryStatus;
using scan::ScanError;
using scan::ScanProgress;
using scan::ScanStatus;
using services::LibraryScanOptions;
using services::ScanQueueReceiver;
using services::StartScan;
using testing::TempDir;

// One scripted scan: the test queues values to publish and decides how it
// ends; the scan also ends cancelled as soon as its cancel flag is set.
struct FakeScan {
  std::string path;
  // The handle given to the driver shares this flag, so a cancel by the driver reaches the scan's
  // loop and can be checked by the test.
  scan::CancelFlag cancel;
  // Guards the queued values, the outcome and the crash flag, which the test writes while the scan
  // thread reads them.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<ScanProgress> to_publish;
  // Empty while the scan is to keep running. A scan that is not held gets it before its thread
  // starts.
  std::optional<Result<ScanProgress, ScanError>> outcome;
  bool crash = false;  // end by an exception, with no final value

  // Only queues the value; the scan thread sends it on, and does so before it looks at how the
  // scan ends.
  void publish(ScanProgress p) {
    std::lock_guard lock(mu);
    to_publish.push_back(std::move(p));
    cv.notify_all();
  }
  void end(Result<ScanProgress, ScanError> r) {
    std::lock_guard lock(mu);
    outcome.emplace(std::move(r));
    cv.notify_all();
  }
};

// Stands in for the real scanner: starter() gives the driver a function that runs one FakeScan
// thread for each accepted start, and the scans are recorded in start order for the test to steer
// and check.
class FakeScanner {
 public:
  // Scans of these paths wait for the test; every other one completes at once.
  void hold(std::set<std::string> paths) {
    std::lock_guard lock(mu_);
    // Replaces the whole set and affects later starts only. A scan already waiting keeps waiting,
    // because the set is looked up once, at its start.
    held_ = std::move(paths);
  }
  // Read on the driver's thread without a lock, so it has to be set before the driver runs and
  // reset only after it was joined.
  std::optional<ScanError> refuse;  // every start fails with this
  std::function<void(const std::string&)> on_start;

  StartScan starter() {
    return [this](const std::filesystem::path& root) -> Result<scan::ScanHandle, ScanError> {
      // Runs before the refusal check and before the scan is recorded, so a test can change state
      // between a root being taken and its scan starting.
      if (on_start) on_start(root.string());
      if (refuse) return Err{*refuse};
      auto fake = std::make_shared<FakeScan>();
      fake->path = root.string();
      fake->cancel = scan::make_cancel_flag();
      // No lock is needed for the outcome here, as the thread that reads it does not exist yet.
      if (!is_held(fake->path)) {
        ScanProgress done;
        done.discovered = 3;
        done.indexed = 2;
        done.file_errors = 1;
        // Both texts are filled in so that a test can show that the error of a single file does
        // not become the error of the whole scan.
        done.error_text = done.notice_text = "one file error";
        fake->outcome.emplace(done);
      }
      auto [tx, rx] = scan::new_progress_channel(ScanProgress{});
      // The scan and the sender are shared with the thread's body, which outlives this call.
      auto sender = std::make_shared<scan::ProgressSender>(std::move(tx));
      auto thread =
          scan::start_scan_thread("fake-scan", [fake, sender]() -> Result<ScanProgress, ScanError> {
            // Held for the whole loop except while waiting; leaving by return or by exception
            // releases it.
            std::unique_lock lock(fake->mu);
            for (;;) {
              // The order of the checks matters: queued values go out first, then a crash, an
              // outcome and a cancel are looked at. A scan that has an outcome therefore ends with
              // it even if it was cancelled as well.
              while (!fake->to_publish.empty()) {
                sender->publish(fake->to_publish.front());
                fake->to_publish.pop_front();
              }
              if (fake->crash) {
                // The channel closes without a final status, so the driver can learn of the
                // failure only from the thread's result.
                sender->close();
                throw std::runtime_error("scan body failed");
              }
              if (fake->outcome) {
                auto r = std::move(*fake->outcome);
                ScanProgress last = r.ok() ? r.value() : ScanProgress{};
                // The status is set here whatever the test passed in, so a default ScanProgress is
                // enough to end a scan as completed.
                last.status = r.ok() ? ScanStatus::Completed : ScanStatus::Failed;
                if (!r.ok()) last.error_text = scan::to_string(r.error());
                sender->publish(last);
                sender->close();
                return r;
              }
              if (scan::is_cancelled(fake->cancel)) {
                ScanProgress last;
                last.status = ScanStatus::Cancelled;
                last.error_text = scan::to_string(ScanError{scan::Cancelled{}});
                sender->publish(last);
                sender->close();
                return Err{ScanError{scan::Cancelled{}}};
              }
              // Setting the cancel flag does not wake the condition variable, so the short timeout
              // is what gets it noticed.
              fake->cv.wait_for(lock, 1ms);
            }
          });
      if (!thread.ok()) return Err{scan::io_failure(root.string(), thread.error())};
      {
        // Recorded only once the thread has started, so refused starts never show up in started().
        std::lock_guard lock(mu_);
        scans_.push_back(fake);
        cv_.notify_all();
      }
      return scan::ScanHandle(std::move(rx), fake->cancel, std::move(thread).value());
    };
  }

  // The n-th scan started (0-based), waiting for it.
  std::shared_ptr<FakeScan> scan(size_t n) {
    std::unique_lock lock(mu_);
    // EXPECT is used because ASSERT cannot leave a function that returns a value. After the
    // timeout the result is null, which callers have to check before using it.
    EXPECT_TRUE(cv_.wait_for(lock, 10s, [&] { return scans_.size() > n; }));
    return scans_.size() > n ? scans_[n] : nullptr;
  }
  std::vector<std::string> started() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (auto& s : scans_) out.push_back(s->path);
    return out;
  }

  // Takes the lock itself, so it must not be called with mu_ held: the mutex is not recursive.
  bool is_held(const std::string& path) {
    std::lock_guard lock(mu_);
    return held_.count(path) > 0;
  }

 private:
  std::set<std::string> held_;
  std::mutex mu_;
  std::condition_variable cv_;
  // Shared ownership lets a test look at a scan, such as its cancel flag, after its thread has
  // ended.
  std::vector<std::shared_ptr<FakeScan>> scans_;
};

// Counts monotonic() calls, so a test knows when the driver has looked at
// a status value.
class CountingClock final : public Clock {
 public:
  int64_t now_ms() const override { return inner.now_ms(); }
  Monotonic monotonic() const override {
    ++calls;
    return inner.monotonic();
  }
  ManualClock inner;
  // Atomic because the driver counts while the test polls, and mutable because monotonic() is
  // const.
  mutable std::atomic<int> calls{0};
};

// start() brings up a desktop state whose scan driver runs on its own thread, queue_root() feeds
// it as the path import would, and close_and_join() waits until the queue is worked off. What the
// driver reports is collected under mu and read by the test.
class LibraryScanTest : public ::testing::Test {
 protected:
  void start(LibraryScanOptions options = {}, bool real_scanner = false) {
    // With the real scanner make_scanner is left as the options have it.
    if (!real_scanner)
      options.make_scanner = [this](const storage::Storage&) -> Result<StartScan, ScanError> {
        if (scanner_refusal) return Err{*scanner_refusal};
        return fake.starter();
      };
    // Called on the driver's thread, hence the lock around the list.
    options.after_scan = [this](int64_t root) {
      std::lock_guard lock(mu);
      followed.push_back(root);
    };
    DesktopStateOptions state_options;
    state_options.schedule = scheduler.scheduler();
    state_options.scan_driver = [this, options](DesktopState s, ScanQueueReceiver q) {
      // The thread owns its copy of the state and the receiving end of the queue for as long as
      // the driver runs.
      driver = std::thread([s = std::move(s), q = std::move(q), options]() mutable {
        services::run_library_scan(library_scan_context(s), std::move(q), options);
      });
    };
    // Each start gets its own catalogue: the previous state may still hold one.
    auto sub = std::make_unique<TempDir>();
    auto made = new_desktop_state(testing::open_test_storage(*sub), sub->path() / "cache",
                                  std::move(state_options));
    dirs.push_back(std::move(sub));
    ASSERT_TRUE(made.ok());
    state = std::move(made).value();
    set_progress_sink(*state, [this](const LibraryProgress& p) {
      std::lock_guard lock(mu);
      delivered.push_back(p);
    });
  }

  // What the path import does before it sends a request.
  void queue_root(int64_t id, const std::string& path, bool new_root = false) {
    // All the bookkeeping is done before the send, because the driver may take the root at once
    // and has to find the path, the mark and the pending count in place.
    state->queued_scan_paths->lock()->insert(path);
    if (new_root) state->scan_activity->lock()->new_root_marks.insert(id);
    update_library_progress(
        *state,
        [id](LibraryProgress& p) {
          ++p.pending;
          p.queued_roots.push_back(id);
        },
        false);
    ASSERT_TRUE(state->scan_queue->send({id, path}));
  }

  // Closes the queue and waits for the driver to end.
  void close_and_join() {
    // Dropping the sender closes the queue. The driver still handles the roots in it before it
    // ends, so nothing may be queued after this.
    if (state) state->scan_queue.reset();
    // The check allows a second call, which happens when TearDown follows a test that has already
    // joined.
    if (driver.joinable()) driver.join();
  }

  // The driver's callbacks use the fixture, and destroying a joinable std::thread ends the
  // program, so the join must come before the members go.
  void TearDown() override { close_and_join(); }

  LibraryProgress progress() { return read_scan_progress(*state).value(); }
  // Looks through the whole history of delivered values, so a status that was soon replaced is
  // still found.
  bool saw_status(LibraryStatus s) {
    std::lock_guard lock(mu);
    for (auto& p : delivered)
      if (p.status == s) return true;
    return false;
  }
  std::vector<int64_t> followed_roots() {
    std::lock_guard lock(mu);
    return followed;
  }

  // Declared before the state, so the folders are destroyed after it.
  std::vector<std::unique_ptr<TempDir>> dirs;
  testing::ManualScheduler scheduler;
  FakeScanner fake;
  std::optional<ScanError> scanner_refusal;
  std::optional<DesktopState> state;
  std::thread driver;
  std::mutex mu;
  std::vector<LibraryProgress> delivered;
  std::vector<int64_t> followed;
};

TEST_F(LibraryScanTest, QueuedRootsAreScannedInOrderAndFollowedUp) {
  start();
  queue_root(1, "/lib/a");
  queue_root(2, "/lib/b");
  queue_root(3, "/lib/c");
  close_and_join();

  EXPECT_EQ(fake.started(), (std::vector<std::string>{"/lib/a", "/lib/b", "/lib/c"}));
  EXPECT_EQ(followed_roots(), (std::vector<int64_t>{1, 2, 3}));
  LibraryProgress p = progress();
  EXPECT_EQ(p.status, LibraryStatus::Completed);
  EXPECT_EQ(p.root_id, 3);
  EXPECT_EQ(p.pending, 0u);
  EXPECT_TRUE(p.queued_roots.empty());
  // The counts are those of the last root alone: three scans of 3 files leave 3 here, not 9.
  EXPECT_EQ(p.discovered, 3u);
  EXPECT_EQ(p.indexed, 2u);
  EXPECT_EQ(p.skipped, 1u);
  EXPECT_EQ(p.error, std::nullopt);  // a file error is counted, not shown
  EXPECT_TRUE(state->queued_scan_paths->lock()->empty());
  EXPECT_EQ(state->scan_activity->lock()->busy_path, std::nullopt);
  EXPECT_FALSE(saw_status(LibraryStatus::Failed));
}

TEST_F(LibraryScanTest, NewRootInterruptsRescanWhichRunsAgainAfterIt) {
  fake.hold({"/lib/old"});
  start();
  queue_root(1, "/lib/old");
  // Waiting for the start matters: a new root queued earlier would find no running scan to
  // interrupt.
  auto rescan = fake.scan(0);
  ASSERT_TRUE(rescan);
  // Has to come before the new root is queued, or the second run of the old one would be held as
  // well and the join would never return.
  fake.hold({});  // later scans complete at once
  queue_root(2, "/lib/new", /*new_root=*/true);
  close_and_join();

  EXPECT_EQ(fake.started(), (std::vector<std::string>{"/lib/old", "/lib/new", "/lib/old"}));
  EXPECT_TRUE(scan::is_cancelled(rescan->cancel));
  // The interrupted run gets no follow-up; root 1 is followed up once, after its second run.
  EXPECT_EQ(followed_roots(), (std::vector<int64_t>{2, 1}));
  EXPECT_FALSE(saw_status(LibraryStatus::Failed));
  LibraryProgress p = progress();
  EXPECT_EQ(p.pending, 0u);
  EXPECT_TRUE(p.queued_roots.empty());
  EXPECT_EQ(p.root_id, 1);
  EXPECT_TRUE(state->queued_scan_paths->lock()->empty());
}

TEST_F(LibraryScanTest, SecondNewRootWaitsAtTheBack) {
  fake.hold({"/lib/old"});
  start();
  queue_root(1, "/lib/old");
  auto rescan = fake.scan(0);
  ASSERT_TRUE(rescan);
  fake.hold({});
  // Both arrive while the rescan runs; only the first interrupts it.
  queue_root(2, "/lib/new1", true);
  // The interrupted rescan gets its second run before this root, so the order is old, new1, old,
  // new2.
  queue_root(3, "/lib/new2", true);
  close_and_join();
  EXPECT_EQ(fake.started(),
            (std::vector<std::string>{"/lib/old", "/lib/new1", "/lib/old", "/lib/new2"}));
  EXPECT_EQ(progress().pending, 0u);
}

TEST_F(LibraryScanTest, RootsMarkedForRemovalAreSkippedOrEndCompleted) {
  fake.on_start = [this](const std::string& path) {
    // Marked between being taken and the start of its scan.
    if (path == "/lib/b") state->scan_activity->lock()->removal_marks.insert(2);
  };
  start();
  // Marked before it is queued, so the driver drops this root without starting a scan.
  state->scan_activity->lock()->removal_marks.insert(1);
  queue_root(1, "/lib/a");  // marked while queued
  queue_root(2, "/lib/b");
  close_and_join();

  // The mark set during its start does not keep /lib/b from being scanned, but its follow-up is
  // left out and the status is completed rather than failed.
  EXPECT_EQ(fake.started(), (std::vector<std::string>{"/lib/b"}));
  EXPECT_TRUE(followed_roots().empty());
  EXPECT_FALSE(saw_status(LibraryStatus::Failed));
  LibraryProgress p = progress();
  EXPECT_EQ(p.status, LibraryStatus::Completed);
  EXPECT_EQ(p.root_id, 2);
  EXPECT_EQ(p.error, std::nullopt);
  EXPECT_EQ(p.pending, 0u);
  EXPECT_TRUE(p.queued_roots.empty());
  EXPECT_TRUE(state->queued_scan_paths->lock()->empty());
}

TEST_F(LibraryScanTest, StartFailuresAreShownAndTheNextRootIsTaken) {
  struct Case {
    bool scanner_fails;
    std::string text;
  };
  for (const Case& c :
       {Case{false, "scanner is already running"}, Case{true, "scan worker panicked"}}) {
    SCOPED_TRACE(c.text);
    // Joins the previous round's driver before the lists and the refusals are changed. In the
    // first round there is nothing to join.
    TearDown();
    delivered.clear();
    followed.clear();
    if (c.scanner_fails) {
      // The two cases fail at different steps, making the scanner or starting a scan with it, and
      // must look the same apart from the text.
      scanner_refusal = ScanError{scan::WorkerPanicked{}};
    } else {
      fake.refuse = ScanError{scan::AlreadyRunning{}};
    }
    start();
    queue_root(1, "/lib/a");
    queue_root(2, "/lib/b");
    close_and_join();
    LibraryProgress p = progress();
    EXPECT_EQ(p.status, LibraryStatus::Failed);
    // Root 2 being the last one shown proves that the failure of root 1 did not stop the driver.
    EXPECT_EQ(p.root_id, 2);
    EXPECT_EQ(p.error, c.text);
    EXPECT_EQ(p.pending, 0u);
    EXPECT_TRUE(followed_roots().empty());
    EXPECT_TRUE(state->queued_scan_paths->lock()->empty());
    fake.refuse.reset();
    scanner_refusal.reset();
  }
}

TEST_F(LibraryScanTest, FailedScanShowsItsText) {
  fake.hold({"/lib/a"});
  start();
  queue_root(1, "/lib/a");
  auto s = fake.scan(0);
  ASSERT_TRUE(s);
  // The path carried in the error has to reach the text that is shown.
  s->end(Err{ScanError{scan::InvalidRoot{"/lib/a"}}});
  close_and_join();
  LibraryProgress p = progress();
  EXPECT_EQ(p.status, LibraryStatus::Failed);
  EXPECT_EQ(p.error, "invalid root: /lib/a");
  EXPECT_TRUE(followed_roots().empty());
}

TEST_F(LibraryScanTest, RealScannerScansAQueuedRoot) {
  TempDir lib;
  for (const char* name : {"a.mp3", "b.jpg", "notes.txt"}) {
    std::ofstream(lib.path() / name) << name;
  }
  start({}, /*real_scanner=*/true);
  queue_root(7, lib.path().string());
  // A path that does not exist, queued second so that its failure follows a completed scan.
  queue_root(8, (lib.path() / "missing").string());
  close_and_join();
  EXPECT_EQ(followed_roots(), (std::vector<int64_t>{7}));
  EXPECT_TRUE(saw_status(LibraryStatus::Completed));
  LibraryProgress p = progress();
  EXPECT_EQ(p.status, LibraryStatus::Failed);
  EXPECT_EQ(p.error, "filesystem error at " + (lib.path() / "missing").string() +
                         ": No such file or directory");
  // The completed status of root 7 has been replaced by the failure of root 8, so it is looked up
  // in the history. saw_status takes the same mutex and has to be called before this lock.
  std::lock_guard lock(mu);
  auto done = std::find_if(delivered.begin(), delivered.end(), [](const LibraryProgress& d) {
    return d.status == LibraryStatus::Completed;
  });
  ASSERT_NE(done, delivered.end());
  EXPECT_EQ(done->root_id, 7);
  // Three files were written but two are counted: notes.txt is neither discovered nor skipped.
  EXPECT_EQ(done->discovered, 2u);
  EXPECT_EQ(done->indexed, 2u);
  EXPECT_EQ(done->skipped, 0u);
}

TEST_F(LibraryScanTest, ScanThreadThatDiesIsFinishedThroughTheJoin) {
  fake.hold({"/lib/a"});
  start();
  queue_root(1, "/lib/a");
  auto s = fake.scan(0);
  ASSERT_TRUE(s);
  {
    // Set under the scan's own lock, like the values that publish and end hand over, because its
    // thread reads the flag in its loop.
    std::lock_guard lock(s->mu);
    s->crash = true;
    s->cv.notify_all();
  }
  close_and_join();
  LibraryProgress p = progress();
  EXPECT_EQ(p.status, LibraryStatus::Failed);
  EXPECT_EQ(p.error, "scan worker panicked");
  EXPECT_TRUE(state->queued_scan_paths->lock()->empty());
}

TEST_F(LibraryScanTest, RunningCountsPassAtMostEvery200ms) {
  auto clock = std::make_shared<CountingClock>();
  fake.hold({"/lib/a"});
  LibraryScanOptions options;
  options.clock = clock;
  start(options);
  queue_root(1, "/lib/a");
  auto s = fake.scan(0);
  ASSERT_TRUE(s);

  // The 200 ms are measured from the driver's first look at the clock, so time may be advanced
  // only after that call.
  for (int i = 0; i < 10000 && clock->calls.load() == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_GT(clock->calls.load(), 0);  // the driver follows the scan
  auto publish_and_wait_seen = [&](uint64_t discovered) {
    // Read before the value is published; otherwise the driver could look at the clock first and
    // the wait would run out.
    int before = clock->calls.load();
    ScanProgress p;
    p.discovered = discovered;
    s->publish(p);
    for (int i = 0; i < 10000 && clock->calls.load() == before; ++i)
      std::this_thread::sleep_for(1ms);
    ASSERT_GT(clock->calls.load(), before);
  };
  clock->inner.advance(150ms);
  publish_and_wait_seen(5);
  EXPECT_EQ(progress().discovered, 0u);  // 150 ms after the start: dropped
  // The dropped value did not restart the interval: 150 and 60 add up to 210 ms since the start.
  clock->inner.advance(60ms);
  publish_and_wait_seen(7);
  EXPECT_EQ(progress().discovered, 7u);  // 210 ms: applied
  // Counted from the value just applied, only 10 ms have passed, so the 8 is dropped and 7 stays.
  clock->inner.advance(10ms);
  publish_and_wait_seen(8);
  EXPECT_EQ(progress().discovered, 7u);

  ScanProgress done;
  done.discovered = 9;
  done.indexed = 9;
  s->end(done);  // the final value always passes
  close_and_join();
  EXPECT_EQ(progress().discovered, 9u);
  EXPECT_EQ(progress().status, LibraryStatus::Completed);
}

TEST_F(LibraryScanTest, ClosingTheQueueDuringAScanStillHandlesEveryRoot) {
  fake.hold({"/lib/a"});
  start();
  queue_root(1, "/lib/a");
  auto s = fake.scan(0);
  ASSERT_TRUE(s);
  queue_root(2, "/lib/b");
  queue_root(3, "/lib/c");
  // Roots 2 and 3 are still in the queue at this point, and closing it must not lose them.
  state->scan_queue.reset();
  // Comes before the running scan ends, so that the scans of the queued roots complete without the
  // test's help.
  fake.hold({});
  ScanProgress done;
  s->end(done);
  close_and_join();
  EXPECT_EQ(fake.started(), (std::vector<std::string>{"/lib/a", "/lib/b", "/lib/c"}));
  EXPECT_EQ(followed_roots(), (std::vector<int64_t>{1, 2, 3}));
}

// True once `test` holds, polling for up to ten seconds.
bool eventually(const std::function<bool()>& test) {
  for (int i = 0; i < 10000; ++i) {
    if (test()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One more check, for a condition that came true during the last sleep.
  return test();
}

TEST_F(LibraryScanTest, AScanAskedForDuringALayoutRunWaitsForItAndStaysPending) {
  start();
  // The test takes the gate's only permit and so plays the part of a layout run.
  std::optional<runtime::SemaphorePermit> run = state->layout_gate->try_acquire();
  ASSERT_TRUE(run.has_value());
  queue_root(1, "/lib/a");
  // Only once the driver is seen waiting at the gate does an empty list of started scans prove
  // anything.
  ASSERT_TRUE(eventually([&] { return state->layout_gate->waiting() == 1; }));
  EXPECT_TRUE(fake.started().empty());
  EXPECT_EQ(progress().pending, 1u);
  EXPECT_NE(progress().status, LibraryStatus::Running);

  // Must come before the join, as the driver cannot finish while it waits for the permit.
  run->release();
  close_and_join();
  EXPECT_EQ(fake.started(), (std::vector<std::string>{"/lib/a"}));
  EXPECT_EQ(progress().pending, 0u);
  EXPECT_EQ(state->layout_gate->available(), 1u);
}

TEST_F(LibraryScanTest, ARootScanHoldsTheLayoutGateUntilItsFollowUpEnds) {
  start();
  // The hold is looked up when the scan starts, so it is enough to set it before the root is
  // queued.
  fake.hold({"/lib/a"});
  queue_root(1, "/lib/a");
  auto scan = fake.scan(0);
  ASSERT_TRUE(scan);
  EXPECT_FALSE(state->layout_gate->try_acquire().has_value());
  ScanProgress done;
  scan->end(done);
  ASSERT_TRUE(eventually([&] { return followed_roots().size() == 1; }));
  // The follow-up is recorded while the driver may still hold the permit, so the gate is checked
  // only after the join.
  close_and_join();
  EXPECT_TRUE(state->layout_gate->try_acquire().has_value());
}

}  // namespace
}  // namespace corvale::commands
