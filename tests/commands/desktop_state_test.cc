/*
 * Checks how a DesktopState publishes library progress: a publication moves the shared record,
 * which then reaches the registered sink at once or through one delayed emission. Time is under
 * test control, since make() puts in a manual clock and scheduler: a test advances clock_ to move
 * the throttle and calls scheduler_.run_all() to fire the delayed work. What the sink set by
 * record() receives gathers in delivered_. Other tests cover creation, poisoned locks, the members
 * shared by copies and managed contexts, and the closing of the scan queue once its last sender is
 * gone.
 */
#include "commands/desktop_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "commands/interface_events.h"
#include "worker/preview_supervisor/preview_pool.h"
#include "dispatch_test_support.h"

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;
using records::LibraryProgress;
using records::LibraryStatus;
using services::ScanQueueReceiver;
using services::ScanRequest;
using testing::ManualScheduler;
using testing::TempDir;

class DesktopStateTest : public ::testing::Test {
 protected:
  DesktopStateTest() : storage_(testing::open_test_storage(dir_)) {}

  // The clock and the schedule in the passed options are overwritten, so a test can choose the
  // other options, such as preview_pool or scan_driver, but not these two.
  DesktopState make(DesktopStateOptions options = {}) {
    options.clock = clock_;
    options.schedule = scheduler_.scheduler();
    auto state =
        new_desktop_state(storage_, dir_.path() / "data" / "preview-cache", std::move(options));
    EXPECT_TRUE(state.ok()) << (state.ok() ? "" : state.error());
    return std::move(state).value();
  }

  // Registers a sink that records every delivered record.
  void record(const DesktopState& state) {
    // The sink captures the fixture, so no emission may run after the test has ended. Recording a
    // second state in one test goes on filling the same list.
    set_progress_sink(state, [this](const LibraryProgress& p) {
      std::lock_guard lock(mu_);
      delivered_.push_back(p);
    });
  }
  // Returns a copy taken under the lock, so a test can index the list while the sink is free to
  // append.
  std::vector<LibraryProgress> delivered() {
    std::lock_guard lock(mu_);
    return delivered_;
  }

  // Members are built in declaration order, so dir_ must stay ahead of storage_, whose catalogue
  // file lies in that folder; on teardown the storage goes first.
  TempDir dir_;
  storage::Storage storage_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  ManualScheduler scheduler_;
  std::mutex mu_;
  std::vector<LibraryProgress> delivered_;
};

TEST_F(DesktopStateTest, StartsWithTheInitialRecordAndMakesTheCacheFolder) {
  // The preview pool the composition root makes, with its default options.
  DesktopStateOptions options;
  options.preview_pool = worker::new_preview_pool();
  DesktopState state = make(std::move(options));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "data" / "preview-cache"));
  auto progress = read_scan_progress(state);
  ASSERT_TRUE(progress.ok());
  EXPECT_EQ(*progress, LibraryProgress{});
  EXPECT_EQ(records::write_library_progress(*progress),
            R"({"sequence":0,"generation":0,"status":"idle","root_id":null,"discovered":0,)"
            R"("indexed":0,"pending":0,"queued_roots":[],"notice":null,"intake":null,"skipped":0,)"
            R"("error":null,"analysis_error":null,"probed":0,"probe_total":0})");
  // The counter starts at 1 while the record still shows generation 0, because nothing has been
  // published yet.
  EXPECT_EQ(state.library_generation->load(), 1u);
  EXPECT_EQ(state.media_gate->available(), 8u);
  EXPECT_NE(state.scan_queue, nullptr);
  // The preview pool: no worker runs before the first preview request.
  ASSERT_NE(state.preview_pool, nullptr);
  for (worker::PreviewSlot& slot : state.preview_pool->slots) {
    // Trying the lock instead of waiting for it makes a slot that is held fail the test rather
    // than hang it.
    auto lock = worker::try_lock_slot(slot);
    ASSERT_TRUE(lock.has_value());
    EXPECT_FALSE(lock->worker().has_value());
  }
  EXPECT_EQ(state.preview_pool->queue.available(), 3u);
  EXPECT_EQ(state.preview_pool->admission.available(), 64u);
  EXPECT_EQ(state.preview_pool->priority_waiting.load(), 0u);
  EXPECT_EQ(state.preview_pool->generation.load(), 0u);
  EXPECT_TRUE(state.preview_pool->waveform_key_locks.lock()->empty());
}

TEST_F(DesktopStateTest, CacheFolderThatCannotBeMadeFailsCreation) {
  // A regular file stands where the parent folder would have to be, so the cache folder cannot be
  // created whatever the permissions are. The temporary stream closes at the end of the statement,
  // so the file exists before creation is tried.
  std::ofstream(dir_.path() / "file") << "x";
  auto state = new_desktop_state(storage_, dir_.path() / "file" / "preview-cache");
  ASSERT_FALSE(state.ok());
  EXPECT_FALSE(state.error().empty());
}

TEST_F(DesktopStateTest, EachPublicationRaisesGenerationAndSequenceByOne) {
  DesktopState state = make();
  record(state);
  for (uint64_t i = 1; i <= 3; ++i) {
    publish_library_progress(state);
    auto p = read_scan_progress(state).value();
    EXPECT_EQ(p.sequence, i);
    // The counter starts at 1 and the sequence at 0, so the first round gives generation 2 with
    // sequence 1, and the third gives 4 with 3.
    EXPECT_EQ(state.library_generation->load(), 1 + i);
    EXPECT_EQ(p.generation, 1 + i);
    clock_->advance(250ms);
  }
  // Passing false publishes without raising the generation: the sequence goes from 3 to 4 while
  // the generation stays at 4.
  update_library_progress(
      state, [](LibraryProgress& p) { p.notice = "n"; }, false);
  auto p = read_scan_progress(state).value();
  EXPECT_EQ(p.sequence, 4u);
  EXPECT_EQ(p.generation, 4u);
  EXPECT_EQ(p.notice, "n");
}

TEST_F(DesktopStateTest, ThreePublicationsTenMillisecondsApartCoalesce) {
  DesktopState state = make();
  record(state);
  publish_library_progress(state);  // first ever: its status differs from ""
  ASSERT_EQ(delivered().size(), 1u);

  clock_->advance(300ms);
  update_library_progress(
      state, [](LibraryProgress& p) { p.discovered = 1; }, false);
  ASSERT_EQ(delivered().size(), 2u);  // more than 200 ms since the last: at once
  clock_->advance(10ms);
  update_library_progress(
      state, [](LibraryProgress& p) { p.discovered = 2; }, false);
  EXPECT_EQ(scheduler_.pending(), 1u);
  // The delay is what is left of the 200 ms window: the last emission went out 10 ms ago, so 200 -
  // 10 = 190 ms remain.
  EXPECT_EQ(scheduler_.last_delay(), 190ms);
  clock_->advance(10ms);
  update_library_progress(
      state, [](LibraryProgress& p) { p.discovered = 3; }, false);
  EXPECT_EQ(scheduler_.pending(), 1u);  // no second delayed emission
  EXPECT_EQ(delivered().size(), 2u);

  clock_->advance(190ms);
  scheduler_.run_all();
  auto all = delivered();
  ASSERT_EQ(all.size(), 3u);
  // The callback was scheduled when discovered was 2 but delivers 3, so it reads the record when
  // it runs. Four publications led to three deliveries, and a sink therefore sees the sequence
  // jump from 2 to 4.
  EXPECT_EQ(all[2].discovered, 3u);
  EXPECT_EQ(all[2].sequence, read_scan_progress(state).value().sequence);
  EXPECT_EQ(all[2].sequence, 4u);

  // The delayed emission counts as the last emission.
  clock_->advance(50ms);
  publish_library_progress(state);
  // Only 50 ms have passed since the delayed emission, so this publication waits. Counted from the
  // direct emission before it, 10 + 10 + 190 + 50 = 260 ms would have passed and it would have
  // gone out at once.
  EXPECT_EQ(delivered().size(), 3u);
  EXPECT_EQ(scheduler_.pending(), 1u);
}

TEST_F(DesktopStateTest, StatusChangeGoesOutAtOnceAndCancelsThePendingEmission) {
  DesktopState state = make();
  record(state);
  publish_library_progress(state);
  clock_->advance(20ms);
  publish_library_progress(state);
  ASSERT_EQ(scheduler_.pending(), 1u);
  clock_->advance(20ms);
  // Only 40 ms have passed since the first emission, so it is the changed status alone that gets
  // this record past the throttle.
  update_library_progress(
      state, [](LibraryProgress& p) { p.status = LibraryStatus::Running; }, false);
  auto all = delivered();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].status, LibraryStatus::Running);
  // The manual scheduler cannot drop work, so the old callback still runs here and has to find out
  // by itself that its emission was cancelled.
  scheduler_.run_all();
  EXPECT_EQ(delivered().size(), 2u);
}

TEST_F(DesktopStateTest, WithoutASinkRecordAndThrottleStillMove) {
  DesktopState state = make();
  publish_library_progress(state);
  clock_->advance(10ms);
  publish_library_progress(state);
  EXPECT_EQ(read_scan_progress(state).value().sequence, 2u);
  // The first publication opened the throttle window although no sink received it, which is why
  // the second one had to wait.
  EXPECT_EQ(scheduler_.pending(), 1u);
  // The sink is registered after the emission was scheduled and still gets it, so the callback
  // looks the sink up when it runs.
  record(state);
  scheduler_.run_all();
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(delivered()[0].sequence, 2u);
}

TEST_F(DesktopStateTest, BrokenLocks) {
  {
    DesktopState state = make();
    record(state);
    state.progress->poison();
    auto read = read_scan_progress(state);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text(), "STATE_LOCK");
    publish_library_progress(state);
    EXPECT_TRUE(delivered().empty());
    // Poisoning does not stop lock() from giving access; the sequence read this way is still 0, so
    // the failed publication left the record alone.
    EXPECT_EQ(state.progress->lock()->sequence, 0u);
  }
  {
    DesktopState state = make();
    record(state);
    state.progress_throttle->poison();
    // The clock stands still here, so with a working throttle only the first of the three would go
    // out at once. The block before delivered nothing, so the count starts from zero.
    for (int i = 0; i < 3; ++i) publish_library_progress(state);
    EXPECT_EQ(delivered().size(), 3u);  // no throttling
    EXPECT_EQ(scheduler_.pending(), 0u);
  }
  {
    DesktopState state = make();
    int calls = 0;
    state.progress_sink->poison();
    // Registering on a broken lock has no effect and reports nothing: the slot stays empty, as the
    // last check of this block shows.
    set_progress_sink(state, [&](const LibraryProgress&) { ++calls; });
    publish_library_progress(state);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(static_cast<bool>(*state.progress_sink->lock()));
  }
}

TEST_F(DesktopStateTest, DelayedEmissionDeliversNothingWhenTheProgressLockBroke) {
  DesktopState state = make();
  record(state);
  publish_library_progress(state);
  clock_->advance(10ms);
  publish_library_progress(state);
  state.progress->poison();
  scheduler_.run_all();
  EXPECT_EQ(delivered().size(), 1u);
  // The mark stays set, because the callback gives up on the broken progress lock without clearing
  // it.
  EXPECT_TRUE(state.progress_throttle->lock()->pending);
}

TEST_F(DesktopStateTest, CopiesShareEveryMember) {
  DesktopStateOptions options;
  options.preview_pool = worker::new_preview_pool();
  DesktopState state = make(std::move(options));
  DesktopState copy = state;
  update_library_progress(
      copy, [](LibraryProgress& p) { p.skipped = 5; }, true);
  EXPECT_EQ(read_scan_progress(state).value().skipped, 5u);
  EXPECT_EQ(state.library_generation->load(), 2u);
  copy.drop_target->lock()->emplace(7);
  EXPECT_EQ(**state.drop_target->lock(), 7);
  EXPECT_EQ(copy.preview_pool, state.preview_pool);
}

TEST_F(DesktopStateTest, ManagedContextsShareTheStatesMembers) {
  DesktopStateOptions options;
  options.preview_pool = worker::new_preview_pool();
  auto state = std::make_shared<DesktopState>(make(std::move(options)));
  ManagedObjects objects;
  manage_desktop_state(objects, state);

  EXPECT_EQ(objects.find<DesktopState>(), state);
  auto catalogue = objects.find<storage::Storage>();
  ASSERT_NE(catalogue, nullptr);
  EXPECT_EQ(catalogue->share(), state->storage.share());

  auto progress = objects.find<LibraryProgressPublisher>();
  ASSERT_NE(progress, nullptr);
  // The sink is registered on the state while the update goes through the publisher, so a delivery
  // proves that both use the same sink. Being the first publication, it goes out without waiting.
  record(*state);
  update_library_progress(
      *progress, [](LibraryProgress& p) { p.skipped = 3; }, true);
  EXPECT_EQ(read_scan_progress(*state).value().skipped, 3u);
  EXPECT_EQ(state->library_generation->load(), 2u);
  EXPECT_EQ(delivered().size(), 1u);  // through the state's sink and throttle

  auto scans = objects.find<services::ScanQueueContext>();
  ASSERT_NE(scans, nullptr);
  EXPECT_EQ(scans->scan_queue, state->scan_queue);
  scans->queued_scan_paths->lock()->insert("/music/a");
  EXPECT_EQ(state->queued_scan_paths->lock()->count("/music/a"), 1u);

  auto runs = objects.find<organize::layout::LayoutRuns>();
  ASSERT_NE(runs, nullptr);
  EXPECT_EQ(runs->layout_gate, state->layout_gate);
  EXPECT_EQ(runs->layout_markers, state->layout_markers);

  auto previews = objects.find<PreviewContext>();
  ASSERT_NE(previews, nullptr);
  EXPECT_EQ(previews->preview_pool, state->preview_pool);
  EXPECT_EQ(previews->preview_cache_dir, state->preview_cache_dir);

  auto timing = objects.find<ClockContext>();
  ASSERT_NE(timing, nullptr);
  EXPECT_EQ(timing->clock, state->clock);

  // The roots contexts: a drop target, a grant or a progress change made
  // through them is the state's.
  auto root_ops = objects.find<roots::RootsContext>();
  ASSERT_NE(root_ops, nullptr);
  EXPECT_EQ(root_ops->storage.share(), state->storage.share());
  EXPECT_EQ(root_ops->clock, state->clock);
  EXPECT_EQ(root_ops->scan_queue, state->scan_queue);
  EXPECT_EQ(root_ops->scan_activity, state->scan_activity);
  *root_ops->drop_target->lock() = 7;
  EXPECT_EQ(*state->drop_target->lock(), std::optional<int64_t>(7));
  root_ops->drop_grants.grants->lock()->emplace("/music/b.srt", Clock::Monotonic{});
  EXPECT_EQ(state->drop_grants->lock()->count("/music/b.srt"), 1u);
  root_ops->update_progress([](LibraryProgress& p) { p.skipped = 5; }, false);
  EXPECT_EQ(read_scan_progress(*state).value().skipped, 5u);
  // The update through the roots context passed false, so the generation stays at the 2 that the
  // publisher's update had reached.
  EXPECT_EQ(state->library_generation->load(), 2u);

  auto grants = objects.find<roots::DropGrants>();
  ASSERT_NE(grants, nullptr);
  EXPECT_EQ(grants->grants, state->drop_grants);
  EXPECT_EQ(grants->clock, state->clock);
}

TEST_F(DesktopStateTest, APendingDelayedEmissionKeepsNoScanQueueOpen) {
  std::promise<void> ended;
  std::thread driver_thread;
  DesktopStateOptions options;
  options.scan_driver = [&](DesktopState, ScanQueueReceiver queue) {
    driver_thread = std::thread([&ended, queue = std::move(queue)]() mutable {
      // The loop ends when receive() yields nothing, which happens once the queue has lost its
      // last sender. It runs on its own thread because receive() waits.
      while (queue.receive()) {
      }
      ended.set_value();
    });
  };
  auto future = ended.get_future();
  {
    DesktopState state = make(std::move(options));
    record(state);
    update_library_progress(
        state, [](LibraryProgress& p) { p.skipped = 1; }, false);
    clock_->advance(10ms);
    update_library_progress(
        state, [](LibraryProgress& p) { p.skipped = 2; }, false);
    ASSERT_EQ(scheduler_.pending(), 1u);  // the delayed emission holds its copy
  }
  // The state is gone but the scheduled callback still holds its copy. If that copy kept a sender,
  // the driver would go on waiting and this would time out.
  EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
  driver_thread.join();
  // The copy still holds what delivery needs, so the late emission reaches the sink after the
  // state has been destroyed.
  scheduler_.run_all();
  ASSERT_EQ(delivered().size(), 2u);
  EXPECT_EQ(delivered()[1].skipped, 2u);
}

TEST_F(DesktopStateTest, ScanDriverEndsWhenTheLastSenderIsReleased) {
  std::promise<std::vector<ScanRequest>> received;
  std::thread driver_thread;
  DesktopStateOptions options;
  options.scan_driver = [&](DesktopState driver_state, ScanQueueReceiver queue) {
    // The copy given to the driver carries no sender. With one, a driver that kept its copy would
    // hold open the very queue whose end it waits for.
    EXPECT_EQ(driver_state.scan_queue, nullptr);
    driver_thread = std::thread([&received, queue = std::move(queue)]() mutable {
      std::vector<ScanRequest> got;
      while (auto r = queue.receive()) got.push_back(*r);
      received.set_value(got);
    });
  };
  auto future = received.get_future();
  {
    DesktopState state = make(std::move(options));
    DesktopState copy = state;
    EXPECT_TRUE(state.scan_queue->send({1, "/music/a"}));
    EXPECT_TRUE(copy.scan_queue->send({2, "/music/b"}));
    // Both handles are still alive, so the driver must not have seen the end of the queue yet,
    // even though it may have taken both requests.
    EXPECT_EQ(future.wait_for(0s), std::future_status::timeout);
  }
  // Requests sent before the release are still received, in sending order, before the loop ends.
  auto got = future.get();
  driver_thread.join();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (ScanRequest{1, "/music/a"}));
  EXPECT_EQ(got[1], (ScanRequest{2, "/music/b"}));
}

}  // namespace
}  // namespace corvale::commands
