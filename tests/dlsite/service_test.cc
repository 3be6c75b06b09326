/*
 * Checks the store service's live status, its waiting and the wake-up signal behind it. Status
 * tests change the status through the service and read it back both from status() and from the
 * events the sink received, since the two must agree. Time comes from a manual clock that the
 * fixture's timer moves by the delay it was asked for, so a wait of a minute costs no real time
 * and expected times are worked out from now(). Only the last test runs the real timer.
 */
#include "dlsite/service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service_fixture.h"

namespace corvale::dlsite {
namespace {

using corvale::testing::await_on_runtime;
using records::DlsiteState;
using records::DlsiteStatus;
using testing::ServiceCatalogue;
using testing::status_of;

class StoreService : public ServiceCatalogue {};

// Creating a service sends no event. The JSON text also pins the order of the keys and shows that
// unset times and errors are written as null, not left out.
TEST_F(StoreService, FreshServiceIsIdleWithNothingSet) {
  EXPECT_EQ(service_->status(), DlsiteStatus{});
  EXPECT_EQ(records::write_dlsite_status(service_->status()),
            "{\"state\":\"idle\",\"done\":0,\"total\":0,\"fetched\":0,\"notFound\":0,"
            "\"failed\":0,\"nextAtMs\":null,\"blockedUntilMs\":null,\"lastError\":null}");
  EXPECT_TRUE(service_->is_idle());
  EXPECT_EQ(service_->generation().load(), 0u);
  EXPECT_FALSE(service_->paused().load());
  EXPECT_EQ(log_->size(), 0u);
}

// The end of a block is shown only while it is strictly later than the clock: 1 ms ahead shows,
// exactly now does not.
TEST_F(StoreService, BlockIsShownOnlyWhileAheadAndStaysStored) {
  struct Case {
    int64_t offset;  // of the block's end from now
    // Empty where the snapshot must hide the block.
    std::optional<int64_t> shown_offset;
  };
  const std::vector<Case> cases = {{1, 1}, {0, std::nullopt}, {-1, std::nullopt}, {86'400'000,
                                                                                   86'400'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const int64_t start = now();
    StoreStatus s;
    s.blocked_until_ms = start + c.offset;
    set_status(s);
    const std::optional<int64_t> expected =
        c.shown_offset ? std::optional<int64_t>(start + *c.shown_offset) : std::nullopt;
    EXPECT_EQ(service_->status().blocked_until_ms, expected);
    // The published snapshot follows the same rule.
    EXPECT_EQ(log_->progress().back().blocked_until_ms, expected);
  }
  // A block that stopped showing is still stored: a clock set back shows it.
  StoreStatus s;
  s.blocked_until_ms = now() + 5;
  set_status(s);
  clock_->set_ms(now() + 5);
  EXPECT_EQ(service_->status().blocked_until_ms, std::nullopt);
  // With t as the time when the block was set, it ends at t + 5 and the clock stood there. Going
  // back 6 ms gives t - 1, from where the end is 6 ms ahead and shows again.
  clock_->set_ms(now() - 6);
  EXPECT_EQ(service_->status().blocked_until_ms, now() + 6);
}

// The total is not stored: 4 done and 7 remaining give 11.
TEST_F(StoreService, SnapshotTotalIsDonePlusRemaining) {
  StoreStatus s = status_of(DlsiteState::Running, 4, 7);
  s.fetched = 2;
  s.not_found = 1;
  s.failed = 1;
  s.next_at_ms = 99;
  s.last_error = "e";
  set_status(s);
  const DlsiteStatus got = service_->status();
  EXPECT_EQ(got.state, DlsiteState::Running);
  EXPECT_EQ(got.done, 4u);
  EXPECT_EQ(got.total, 11u);
  EXPECT_EQ(got.fetched, 2u);
  EXPECT_EQ(got.not_found, 1u);
  EXPECT_EQ(got.failed, 1u);
  EXPECT_EQ(got.next_at_ms, 99);
  EXPECT_EQ(got.last_error, "e");
}

// Failing ends the run but keeps what was counted: the total stays 3 + 2 = 5 and the block keeps
// its end. The next attempt's time is cleared, the new error replaces the old one, and the service
// is paused.
TEST_F(StoreService, FailToIdleWhileBlockedKeepsBlockAndCounts) {
  StoreStatus s = status_of(DlsiteState::Blocked, 3, 2);
  s.failed = 1;
  s.next_at_ms = now() + 60'000;
  s.blocked_until_ms = now() + 3'600'000;
  s.last_error = "old";
  set_status(s);
  service_->fail_to_idle(StoreFailure{store_failure::Stopped{"TIMEOUT"}});
  EXPECT_TRUE(service_->paused().load());
  DlsiteStatus expected;
  expected.state = DlsiteState::Idle;
  expected.done = 3;
  expected.total = 5;
  expected.failed = 1;
  expected.blocked_until_ms = now() + 3'600'000;
  expected.last_error = "DLSITE_NETWORK: TIMEOUT";
  EXPECT_EQ(service_->status(), expected);
  // Exactly one event, so nobody sees a half-changed status.
  EXPECT_EQ(published(), std::vector<DlsiteStatus>{expected});
}

// Of 5 done and 3 remaining only the 3 are left, so the total falls from 8 to 3. The planned time
// and the block stay, because resetting the counts does not end the run.
TEST_F(StoreService, ResetStatusClearsCountsButKeepsStateAndRemaining) {
  StoreStatus s = status_of(DlsiteState::Running, 5, 3);
  s.fetched = 3;
  s.not_found = 1;
  s.failed = 1;
  s.next_at_ms = now() + 2'000;
  s.blocked_until_ms = now() + 10;
  s.last_error = "x";
  set_status(s);
  service_->reset_status();
  DlsiteStatus expected;
  expected.state = DlsiteState::Running;
  expected.total = 3;
  expected.next_at_ms = now() + 2'000;
  expected.blocked_until_ms = now() + 10;
  EXPECT_EQ(service_->status(), expected);
  EXPECT_EQ(published(), std::vector<DlsiteStatus>{expected});
  EXPECT_FALSE(service_->paused().load());
}

TEST_F(StoreService, IsIdleOnlyWhenIdle) {
  const std::vector<std::pair<DlsiteState, bool>> cases = {{DlsiteState::Idle, true},
                                                           {DlsiteState::Waiting, false},
                                                           {DlsiteState::Running, false},
                                                           {DlsiteState::Blocked, false}};
  for (const auto& [state, idle] : cases) {
    set_status(status_of(state, 0, 0));
    EXPECT_EQ(service_->is_idle(), idle) << records::write_dlsite_status(service_->status());
  }
}

TEST_F(StoreService, SinkIsCalledOutsideTheStatusLock) {
  // A sink that reads the status back would never return if the lock were
  // still held.
  std::vector<DlsiteStatus> seen;
  // Declared before the service is created because the sink captures it by reference. The first
  // Progress event must come after the assignment, or the sink would call through a null pointer.
  std::shared_ptr<Service> service;
  service = Service::create(
      storage(),
      [&](const StoreEvent& e) {
        if (std::holds_alternative<Progress>(e)) {
          seen.push_back(service->status());
          EXPECT_FALSE(service->is_idle());
        }
      },
      ServiceOptions{clock_, timer_});
  service->publish_status([](StoreStatus& s) { s.state = DlsiteState::Running; });
  // Stops the test here, since seen[0] is read next.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].state, DlsiteState::Running);
}

TEST_F(StoreService, SnapshotTimeIsReadBeforeTheChange) {
  // The change itself moves the clock past the block: the snapshot still
  // uses the time read before the lock, so the block is shown.
  const int64_t start = now();
  // The snapshot's time is start, so a block ending at start + 1 is still ahead in the event. The
  // later status() call reads start + 10 and hides it.
  service_->publish_status([&](StoreStatus& s) {
    s.blocked_until_ms = start + 1;
    clock_->set_ms(start + 10);
  });
  EXPECT_EQ(log_->progress().back().blocked_until_ms, start + 1);
  EXPECT_EQ(service_->status().blocked_until_ms, std::nullopt);
}

// One call waits at most once and for at most 60 000 ms. For a target ten minutes ahead it returns
// after the first minute, so a caller has to check the time again. A target that is now or past
// arms no timer at all.
TEST_F(StoreService, WaitUntilIsCappedAndEndsAtOnceForPastTargets) {
  struct Case {
    const char* name;
    int64_t target_offset;
    std::vector<int64_t> delays;
  };
  const std::vector<Case> cases = {
      {"ten minutes ahead", 600'000, {60'000}},
      {"just over the cap", 60'001, {60'000}},
      {"1.5 s ahead", 1'500, {1'500}},
      {"now", 0, {}},
      {"in the past", -5'000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A timer of its own gives each case an empty list of delays, while the clock is shared and
    // moves on from case to case.
    auto timer = std::make_shared<testing::StepTimer>(clock_);
    auto service = Service::create(storage(), nullptr, ServiceOptions{clock_, timer});
    const int64_t start = now();
    await_on_runtime(wait_until(*service, start + c.target_offset));
    EXPECT_EQ(timer->delays(), c.delays);
    int64_t waited = 0;
    for (int64_t d : c.delays) waited += d;
    EXPECT_EQ(now(), start + waited);
  }
}

// Two wake-ups before a wait are stored as one. The first wait uses it up without asking the
// timer, and the second runs its full 5 000 ms.
TEST_F(StoreService, WakeUpsGivenWhileBusyEndOnlyTheNextWait) {
  service_->wake().notify();
  service_->wake().notify();
  const int64_t start = now();
  await_on_runtime(wait_until(*service_, start + 5'000));
  EXPECT_EQ(timer_->delays(), std::vector<int64_t>{});
  EXPECT_EQ(now(), start);
  await_on_runtime(wait_until(*service_, start + 5'000));
  EXPECT_EQ(timer_->delays(), std::vector<int64_t>{5'000});
}

// A wake-up goes either to the armed callback or into a single stored slot, never to both. arm
// returns false when it finds a stored one: it uses that up and does not keep the callback. After
// disarm a wake-up is stored again.
TEST(StoreWake, StoresOneWakeUpAndHandsItToAnArmedWaiter) {
  Wake wake;
  EXPECT_FALSE(wake.take());
  wake.notify();
  wake.notify();
  EXPECT_TRUE(wake.take());
  EXPECT_FALSE(wake.take());

  int calls = 0;
  ASSERT_TRUE(wake.arm([&] { ++calls; }));
  wake.notify();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(wake.take());  // handed over, not stored
  wake.notify();              // nobody armed any more: stored
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(wake.arm([&] { ++calls; }));  // the stored one is used up instead
  EXPECT_FALSE(wake.take());
  ASSERT_TRUE(wake.arm([&] { ++calls; }));
  wake.disarm();
  wake.notify();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(wake.take());
}

// wait returns false when the time ran out and true when a wake-up ended it. The 60-second delays
// are there only to be cut short.
TEST(StoreRuntimeTimer, EndsByTimeOrByWakeUp) {
  auto timer = runtime_store_timer();
  {
    Wake wake;
    EXPECT_FALSE(await_on_runtime(timer->wait(std::chrono::milliseconds(1), wake)));
  }
  {
    Wake wake;
    wake.notify();
    EXPECT_TRUE(await_on_runtime(timer->wait(std::chrono::milliseconds(60'000), wake)));
  }
  {
    // A wake-up from another thread during a long wait ends it; one given
    // before the wait armed is stored and ends it as well.
    Wake wake;
    std::thread waker([&wake] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      wake.notify();
    });
    EXPECT_TRUE(await_on_runtime(timer->wait(std::chrono::milliseconds(60'000), wake)));
    // The thread uses wake, so it must end before wake goes out of scope.
    waker.join();
  }
}

}  // namespace
}  // namespace corvale::dlsite
