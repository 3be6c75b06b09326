/*
 * Drives ResourceBudget, its semaphore and the free thread-count function against a BudgetWorld,
 * whose clock, memory facts, environment override, processor count and saver flag replace the real
 * machine. Most tests set the world's fields, build a budget from its deps, act on it, then read a
 * value, a pacing snapshot or a signal. Reading a signal with pending also takes the notification,
 * so a later check sees only what happened since. Time moves only through the world's clock, which
 * the world's sleep advances too; real threads appear where blocking itself is tested.
 */
#include "resources_budget/budget.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "budget_fixture.h"
#include "resources_budget/memory_budget.h"

namespace corvale::resources_budget {
namespace {

using namespace std::chrono_literals;
using testing::BudgetWorld;
using testing::pending;

// A machine large enough that low-memory mode is off.
void large_machine(BudgetWorld& w) { w.facts = {32768, 8}; }
// 8192 MiB is the largest budget that still counts as low memory, so this machine sits exactly on
// the limit and has a single permit to share.
void small_machine(BudgetWorld& w) { w.facts = {8192, 4}; }

TEST(MemoryBudget, Table) {
  // The budget is the smaller of the machine's total and the override, with an unknown total taken
  // as 8192. Unknown memory with an override of 16384 gives 8192, and 16384 with an override of
  // 65536 stays 16384. An override that does not parse as a positive whole number is dropped, not
  // treated as 0. Low-memory mode is on when the result is at most 8192.
  struct Case {
    const char* name;
    std::optional<uint64_t> total_mib;
    std::optional<std::string> env;
    uint64_t want_budget;
    bool want_low;
  } cases[] = {
      {"override lowers", 32768, "4096", 4096, true},
      {"plus sign accepted", 32768, "+16384", 16384, false},
      {"unknown memory caps at 8192", std::nullopt, "16384", 8192, true},
      {"unknown memory, no override", std::nullopt, std::nullopt, 8192, true},
      {"override never raises", 16384, "65536", 16384, false},
      {"8192 is low", 8192, std::nullopt, 8192, true},
      {"8193 is not", 8193, std::nullopt, 8193, false},
      {"a known 0 counts", 0, std::nullopt, 0, true},
      {"zero ignored", 32768, "0", 32768, false},
      {"negative ignored", 32768, "-4096", 32768, false},
      {"empty ignored", 32768, "", 32768, false},
      {"not a number ignored", 32768, "4 GiB", 32768, false},
      {"overflow ignored", 32768, "18446744073709551616", 32768, false},
      {"not UTF-8 ignored", 32768,
       std::string("40\xff"
                   "96"),
       32768, false},
  };
  for (const auto& c : cases) {
    BudgetWorld w;
    // A fresh world and budget for each row, because a budget keeps its first result and would
    // carry it into the next row.
    w.facts = {c.total_mib, 8};
    w.memory_env = c.env;
    ResourceBudget budget(w.deps());
    EXPECT_EQ(budget.memory_budget_mib(), c.want_budget) << c.name;
    EXPECT_EQ(budget.low_memory_mode(), c.want_low) << c.name;
  }
}

TEST(MemoryBudget, ComputedOnce) {
  BudgetWorld w;
  w.memory_env = "4096";
  ResourceBudget budget(w.deps());
  EXPECT_TRUE(budget.low_memory_mode());
  {
    // The world's mutex guards the variable, since deps hand out functions that read it.
    std::lock_guard lock(w.mu);
    w.memory_env.reset();
  }
  EXPECT_TRUE(budget.low_memory_mode());
  // 4096 is the value of the override that has just been removed, so still seeing it shows that
  // the variable was not read again.
  EXPECT_EQ(budget.memory_budget_mib(), 4096u);
}

TEST(Permit, NoneOutsideLowMemoryAndSaver) {
  BudgetWorld w;
  large_machine(w);
  ResourceBudget budget(w.deps());
  std::vector<BudgetPermit> permits;
  // Five permits on one thread with none given back: if they came from the single slot, the second
  // call would block forever. Here the call returns an empty permit at once.
  for (int i = 0; i < 5; ++i) permits.push_back(budget.acquire_budget_permit());
  for (const auto& p : permits) EXPECT_FALSE(p.held());
}

TEST(Permit, OnePermitInLowMemoryOrWithSaver) {
  for (bool low : {true, false}) {
    BudgetWorld w;
    if (low)
      small_machine(w);
    else
      large_machine(w);
    // The saver is the opposite of low memory, so each round has exactly one of the two reasons
    // for limiting permits and proves it sufficient alone.
    w.saver = !low;
    ResourceBudget budget(w.deps());
    BudgetPermit first = budget.acquire_budget_permit();
    ASSERT_TRUE(first.held());
    EXPECT_EQ(budget.semaphore().available(), 0u);
    BudgetPermit second;
    // The waiter writes second from its own thread. It cannot do so before first is released, so
    // the check of second below does not race with it, and the join makes the later read see the
    // assignment.
    std::thread waiter([&] { second = budget.acquire_budget_permit(); });
    while (budget.semaphore().waiting() == 0) std::this_thread::yield();
    EXPECT_FALSE(second.held());
    first.release();
    waiter.join();
    EXPECT_TRUE(second.held());
    // Assigning an empty permit over a held one gives the slot back, which takes the available
    // count from 0 to 1.
    second = BudgetPermit();
    EXPECT_EQ(budget.semaphore().available(), 1u);
  }
}

TEST(Permit, WaitersServedInArrivalOrder) {
  BudgetSemaphore sem(1);
  BudgetPermit held = sem.acquire();
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    // The index is captured by value because the loop changes i while the threads run. The loop
    // below then waits until this thread is queued before starting the next, which fixes the
    // arrival order as 0, 1, 2.
    threads.emplace_back([&, i] {
      // The permit is declared before the lock and so outlives it. The index is recorded while the
      // permit is still held, so the next waiter cannot get in first and the vector shows the true
      // order of service.
      BudgetPermit p = sem.acquire();
      std::lock_guard lock(mu);
      order.push_back(i);
    });
    while (sem.waiting() < static_cast<uint64_t>(i + 1)) std::this_thread::yield();
  }
  held.release();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(Holds, RefreshKeepsAndSilenceExpires) {
  BudgetWorld w;
  ResourceBudget budget(w.deps());
  budget.hold_foreground("asset-1", true);
  // A hold lasts 15 s from its latest refresh. Refreshes at 10, 20 and 30 s move the end to 45 s;
  // without them the hold would be gone at the second look.
  for (int i = 0; i < 3; ++i) {
    w.clock->advance(10s);
    EXPECT_TRUE(budget.foreground_active());
    budget.hold_foreground("asset-1", true);
  }
  w.clock->advance(15s - 1ns);
  EXPECT_TRUE(budget.foreground_active());
  w.clock->advance(1ns);  // expiry at or before now: gone
  EXPECT_FALSE(budget.foreground_active());
  // Neither starting, refreshing nor expiring signalled.
  EXPECT_FALSE(pending(budget.budget_change_signal()));
  EXPECT_FALSE(pending(*w.translation_wake));
}

TEST(Holds, EndingTheLastHoldSignalsBoth) {
  BudgetWorld w;
  ResourceBudget budget(w.deps());
  budget.hold_foreground("a", true);
  budget.hold_foreground("b", true);
  budget.hold_foreground("a", false);  // one of two: nothing
  EXPECT_FALSE(pending(budget.budget_change_signal()));
  EXPECT_FALSE(pending(*w.translation_wake));
  budget.hold_foreground("b", false);  // the only one left
  // This check takes the notification, which lets the last check of the test tell whether ending
  // an unheld token signalled again.
  EXPECT_TRUE(pending(budget.budget_change_signal()));
  EXPECT_TRUE(pending(*w.translation_wake));
  budget.hold_foreground("b", false);  // nothing held: nothing to end
  EXPECT_FALSE(pending(budget.budget_change_signal()));
}

TEST(Holds, TokensCompareByteForByte) {
  BudgetWorld w;
  ResourceBudget budget(w.deps());
  budget.hold_foreground("Asset", true);
  // Ending a token that differs only in case matches no hold, so the one for "Asset" stays.
  budget.hold_foreground("asset", false);
  EXPECT_TRUE(budget.foreground_active());
}

TEST(Holds, FullMapRefusesNewTokensButKeepsRefreshes) {
  BudgetWorld w;
  ResourceBudget budget(w.deps());
  for (size_t i = 0; i < kMaxForegroundHolds; ++i)
    budget.hold_foreground("t" + std::to_string(i), true);
  // At 10 s none of the 15 s holds has run out, so the map is still full when the new token
  // arrives.
  w.clock->advance(10s);
  budget.hold_foreground("t0", true);     // refreshed, not dropped
  budget.hold_foreground("extra", true);  // refused
  w.clock->advance(10s);                  // the others expire; t0 has 5 s left
  EXPECT_TRUE(budget.foreground_active());
  // Had the new token been let in by pushing out t0, ending it would leave nothing active. The
  // hold seen next is t0, refreshed at 10 s and lasting until 25 s.
  budget.hold_foreground("extra", false);
  EXPECT_TRUE(budget.foreground_active());
  w.clock->advance(5s);
  EXPECT_FALSE(budget.foreground_active());
}

TEST(Focus, NegativeStoresZeroAndSameFocusIsSilent) {
  BudgetWorld w;
  ResourceBudget budget(w.deps());
  // A negative focus is stored as 0, which equals the starting focus, so this counts as no change
  // and nobody is woken.
  budget.set_budget_focus(-5);
  EXPECT_EQ(budget.budget_focus(), 0);
  EXPECT_FALSE(pending(budget.budget_change_signal()));  // 0 already
  budget.set_budget_focus(42);
  EXPECT_TRUE(pending(budget.budget_change_signal()));
  EXPECT_TRUE(pending(*w.translation_wake));
  budget.set_budget_focus(42);
  EXPECT_FALSE(pending(budget.budget_change_signal()));
  EXPECT_FALSE(pending(*w.translation_wake));
}

TEST(Focus, ChangeClearsOnlyTheFocusLane) {
  BudgetWorld w;
  ResourceBudget budget(w.deps());
  budget.hold_foreground("play", true);
  // Work for the focus is charged to both lanes: quiet with a hold gives 1.5 times the step,
  // halved for the focus, so 10 s becomes 7.5 s on each. Both lanes must be filled for the
  // comparison below to mean anything.
  budget.charge_background_work(PaceMode::Quiet, true, 10s);
  auto before = budget.pacing_snapshot();
  ASSERT_TRUE(before.focus.until.has_value());
  budget.set_budget_focus(7);
  auto after = budget.pacing_snapshot();
  EXPECT_EQ(after.focus, PauseLane{});
  // The comparison covers the whole lane, so neither the end of the pause nor its long mark may
  // move when the focus changes.
  EXPECT_EQ(after.general, before.general);
}

TEST(Level, RisingClearsLanesFallingKeepsThemBothSignal) {
  BudgetWorld w;
  ResourceBudget budget(w.deps());
  EXPECT_EQ(budget.budget_level(), 1);
  budget.set_budget_level(0);
  // Taking both signals here leaves them empty, so the check after the repeated level sees only
  // what that call did.
  EXPECT_TRUE(pending(budget.budget_change_signal()));
  EXPECT_TRUE(pending(*w.translation_wake));
  budget.hold_foreground("play", true);
  budget.charge_background_work(PaceMode::Quiet, true, 10s);
  auto charged = budget.pacing_snapshot();
  budget.set_budget_level(0);  // unchanged: nothing
  EXPECT_FALSE(pending(budget.budget_change_signal()));
  budget.set_budget_level(1);  // quiet to normal
  EXPECT_EQ(budget.pacing_snapshot(), PacingSnapshot{});
  EXPECT_TRUE(pending(budget.budget_change_signal()));
  // Raising the level emptied the lanes, so they are charged again; otherwise lowering would be
  // compared on empty lanes and prove nothing. The clock has not moved, so the hold still applies.
  budget.charge_background_work(PaceMode::Quiet, true, 10s);
  charged = budget.pacing_snapshot();
  budget.set_budget_level(0);  // lowering keeps the lanes
  EXPECT_EQ(budget.pacing_snapshot(), charged);
  EXPECT_TRUE(pending(budget.budget_change_signal()));
  EXPECT_TRUE(pending(*w.translation_wake));
}

TEST(Charge, Table) {
  // The pause is the step times a factor: with a hold 1.5 for quiet and 0.5 for normal, halved
  // when the work is for the focus. Quiet for the focus over 10 s gives 10 x 1.5 / 2 = 7.5 s. A
  // pause of 6 s or more is also marked long, so 7.5 s is and 5 s is not. No pause reaches further
  // than 60 s from now.
  struct Case {
    const char* name;
    PaceMode mode;
    bool hold;
    bool for_focus;
    Duration elapsed;
    std::optional<Duration> general_until;  // from now
    bool general_long;
    std::optional<Duration> focus_until;
  } cases[] = {
      {"normal, no hold: nothing", PaceMode::Normal, false, false, 10s, std::nullopt, false,
       std::nullopt},
      {"normal, hold: 5 s, not long", PaceMode::Normal, true, false, 10s, 5s, false, std::nullopt},
      {"quiet, hold: 15 s, long", PaceMode::Quiet, true, false, 10s, 15s, true, std::nullopt},
      {"quiet, 90 s capped at 60", PaceMode::Quiet, false, false, 90s, 60s, true, std::nullopt},
      {"max: nothing", PaceMode::Max, true, true, 10s, std::nullopt, false, std::nullopt},
      {"quiet for focus, hold: half on both", PaceMode::Quiet, true, true, 10s, 7500ms, true,
       7500ms},
      {"normal for focus, hold", PaceMode::Normal, true, true, 10s, 2500ms, false, 2500ms},
  };
  for (const auto& c : cases) {
    BudgetWorld w;
    w.clock->advance(1h);  // well past the clock's origin
    ResourceBudget budget(w.deps());
    if (c.hold) budget.hold_foreground("play", true);
    budget.charge_background_work(c.mode, c.for_focus, c.elapsed);
    // The clock has not moved since the charge, so this is the same instant the charge counted
    // from and the offsets below come out exact.
    auto now = w.clock->monotonic();
    auto s = budget.pacing_snapshot();
    auto rel = [&](const std::optional<Instant>& i) -> std::optional<Duration> {
      if (!i) return std::nullopt;
      return *i - now;
    };
    EXPECT_EQ(rel(s.general.until), c.general_until) << c.name;
    EXPECT_EQ(s.general.long_until.has_value(), c.general_long) << c.name;
    EXPECT_EQ(rel(s.focus.until), c.focus_until) << c.name;
  }
}

TEST(Pause, Table) {
  // The pause is a quarter of the step, or half of it with a hold: 8 s gives 2 s or 4 s. Work for
  // the focus halves that again, and 5 s is the ceiling, so 30 s gives 5 s instead of 7.5 s. Low
  // memory, the saver, the skip flag and normal mode each bring it to zero.
  struct Case {
    const char* name;
    bool low;
    bool saver;
    bool hold;
    PaceMode mode;
    bool for_focus;
    bool skip;
    Duration elapsed;
    Duration want;
  } cases[] = {
      {"30 s capped at 5 s", false, false, false, PaceMode::Quiet, false, false, 30s, 5s},
      {"8 s gives 2 s", false, false, false, PaceMode::Quiet, false, false, 8s, 2s},
      {"8 s with a hold gives 4 s", false, false, true, PaceMode::Quiet, false, false, 8s, 4s},
      {"for focus halves", false, false, true, PaceMode::Quiet, true, false, 8s, 2s},
      {"low memory: none", true, false, false, PaceMode::Quiet, false, false, 8s, 0s},
      {"saver: none", false, true, false, PaceMode::Quiet, false, false, 8s, 0s},
      {"skip: none", false, false, false, PaceMode::Quiet, false, true, 8s, 0s},
      {"normal: none", false, false, true, PaceMode::Normal, false, false, 8s, 0s},
  };
  for (const auto& c : cases) {
    BudgetWorld w;
    if (c.low)
      small_machine(w);
    else
      large_machine(w);
    w.saver = c.saver;
    ResourceBudget budget(w.deps());
    if (c.hold) budget.hold_foreground("play", true);
    EXPECT_EQ(budget.background_pause(c.mode, c.for_focus, c.elapsed, c.skip), c.want) << c.name;
  }
}

TEST(LongPause, RemainingMaxAndSaverReset) {
  BudgetWorld w;
  w.clock->advance(1h);
  ResourceBudget budget(w.deps());
  budget.hold_foreground("play", true);
  budget.charge_background_work(PaceMode::Quiet, false, 10s);  // 15 s, long
  EXPECT_EQ(budget.long_pause_remaining(PaceMode::Quiet, false), 15s);
  // Max mode does not wait for a pause that other modes recorded, though the lane still holds it.
  EXPECT_EQ(budget.long_pause_remaining(PaceMode::Max, false), 0s);
  EXPECT_EQ(budget.long_pause_remaining(PaceMode::Quiet, true), 0s);  // focus lane untouched
  w.clock->advance(10s);
  // Normal mode honours the pause that quiet work left behind: 10 of its 15 s have passed, so 5 s
  // remain.
  EXPECT_EQ(budget.long_pause_remaining(PaceMode::Normal, false), 5s);
  w.clock->advance(5s);
  EXPECT_EQ(budget.long_pause_remaining(PaceMode::Quiet, false), 0s);

  // A charge made while the saver was on is forgotten once it is off.
  w.clock->advance(20s);  // the old pause lies before the next step
  // The first hold ran out 15 s after it began. A new one is needed to get the factor of 1.5
  // again, and so the 15 s expected below.
  budget.hold_foreground("play", true);
  w.saver = true;
  budget.charge_background_work(PaceMode::Quiet, false, 10s);
  EXPECT_TRUE(budget.pacing_snapshot().saver_charged);
  EXPECT_EQ(budget.long_pause_remaining(PaceMode::Quiet, false), 15s);
  w.saver = false;
  // Reading the remaining time with the saver off is what drops the charge. The snapshot after it
  // must equal an empty one, so the lanes and the saver mark are all cleared.
  EXPECT_EQ(budget.long_pause_remaining(PaceMode::Quiet, false), 0s);
  EXPECT_EQ(budget.pacing_snapshot(), PacingSnapshot{});
}

TEST(ThreadCount, SixteenThreadsEightCores) {
  BudgetWorld w;
  w.logical = 16;
  w.facts = {32768, 8};
  ResourceBudget budget(w.deps());
  // After the mode come the share, the serial flag and the wide flag. Of 16 logical processors,
  // quiet work gets an eighth, or a quarter when wide; normal work gets half with a share of 1 and
  // a quarter with 0.
  EXPECT_EQ(budget.worker_thread_count(PaceMode::Quiet, 1, false, false), 2u);
  EXPECT_EQ(budget.worker_thread_count(PaceMode::Quiet, 1, false, true), 4u);
  EXPECT_EQ(budget.worker_thread_count(PaceMode::Normal, 1, false, false), 8u);
  EXPECT_EQ(budget.worker_thread_count(PaceMode::Normal, 0, false, false), 4u);
  EXPECT_EQ(budget.worker_thread_count(PaceMode::Max, 2, false, false), 16u);
  EXPECT_EQ(budget.worker_thread_count(PaceMode::Max, 0, false, false), 8u);  // cores, at most 8
  // Serial work is held to 2 threads even in max mode with the full share, where 16 would
  // otherwise be allowed.
  EXPECT_EQ(budget.worker_thread_count(PaceMode::Max, 2, true, false), 2u);
}

TEST(ThreadCount, UnknownProcessorsAndCores) {
  struct Case {
    // A count of 0 means the processors are unknown and is taken as 4, so normal work with a share
    // of 2 gets all 4. However small the machine, the result stays at 1 or more, as a caller could
    // not run work on 0 threads.
    uint64_t logical;
    std::optional<uint64_t> cores;
    PaceMode mode;
    unsigned share;
    bool serial;
    bool wide;
    uint64_t want;
  } cases[] = {
      {0, std::nullopt, PaceMode::Max, 0, false, false, 2},  // n 4, cap 2
      {0, std::nullopt, PaceMode::Normal, 2, false, false, 4},
      {1, std::nullopt, PaceMode::Max, 0, false, false, 1},     // cap at least 1
      {1, std::nullopt, PaceMode::Quiet, 0, true, false, 1},    // serial: min(n, 2)
      {2, std::nullopt, PaceMode::Normal, 0, false, false, 1},  // a quarter, at least 1
      {64, 32, PaceMode::Max, 0, false, false, 16},
      {64, 32, PaceMode::Max, 9, false, false, 64},  // share above 2 counts as 2
      {6, std::nullopt, PaceMode::Quiet, 0, false, true, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(worker_thread_count_for(c.logical, c.cores, c.mode, c.share, c.serial, c.wide),
              c.want)
        << c.logical << " " << static_cast<int>(c.mode) << " " << c.share;
}

TEST(WaitForBudget, WaitsOutAHoldInQuarterSeconds) {
  BudgetWorld w;
  small_machine(w);
  ResourceBudget budget(w.deps());
  budget.hold_foreground("play", true);
  BudgetPermit permit = budget.wait_for_budget();
  EXPECT_TRUE(permit.held());
  // Each look that finds the hold sleeps 250 ms on the world's clock, and 15 s / 250 ms = 60. The
  // count also shows that no extra sleep follows once the hold has expired.
  EXPECT_EQ(w.sleeps.load(), 60);  // 15 s of 250 ms looks
  EXPECT_FALSE(budget.foreground_active());
}

TEST(WaitForBudget, HoldStartedWhileTakingThePermitSendsItBack) {
  BudgetWorld w;
  large_machine(w);
  // The saver function must exist before the budget is built, so it reaches the budget through
  // this pointer. It stays null during construction, and the constructor must therefore not read
  // the saver.
  ResourceBudget* budget_ptr = nullptr;
  int saver_reads = 0;
  auto deps = w.deps();
  // The energy saver (on) is read while the permit is taken: playback
  // starts just then.
  deps.energy_saver_on = [&] {
    // Only the first read starts the hold. If later reads did too, each new attempt at the permit
    // would begin another 15 s and the wait would never end.
    if (++saver_reads == 1) budget_ptr->hold_foreground("play", true);
    return true;
  };
  ResourceBudget budget(deps);
  budget_ptr = &budget;
  // The first permit is given back when the second look finds the hold, and a new one is taken
  // after the 60 sleeps. With a single slot, keeping the first would make that second attempt
  // block forever.
  BudgetPermit permit = budget.wait_for_budget();
  EXPECT_TRUE(permit.held());
  EXPECT_EQ(w.sleeps.load(), 60);
  EXPECT_EQ(budget.semaphore().available(), 0u);  // only the returned permit is out
  permit.release();
  EXPECT_EQ(budget.semaphore().available(), 1u);
}

TEST(WaitForBudgetPaced, GateForms) {
  {  // Not low memory: open at the first look even with a hold.
    BudgetWorld w;
    large_machine(w);
    ResourceBudget budget(w.deps());
    budget.hold_foreground("play", true);
    auto [permit, gate] = budget.wait_for_budget_paced();
    // Neither low memory nor the saver applies, so the permit is empty even though the wait has
    // succeeded. Callers must not take an empty permit for a refusal.
    EXPECT_FALSE(permit.held());
    EXPECT_EQ(gate.kind, ForegroundGate::Kind::OpenFirstLook);
    EXPECT_EQ(w.sleeps.load(), 0);
  }
  {  // Low memory, a hold, no focus: blocked until a focus is set.
    BudgetWorld w;
    small_machine(w);
    ResourceBudget budget(w.deps());
    budget.hold_foreground("play", true);
    EXPECT_TRUE(budget.foreground_gate().is_blocked());
    // The hook runs inside the third sleep, so the look that follows is the first to see a focus.
    w.on_sleep = [&](int n) {
      if (n == 3) budget.set_budget_focus(42);
    };
    auto [permit, gate] = budget.wait_for_budget_paced();
    EXPECT_TRUE(permit.held());
    // The gate opens only for the focus and carries its number, so the caller knows which work may
    // run. The hold is still active: waiting it out would have taken 60 sleeps, not 3.
    EXPECT_EQ(gate, (ForegroundGate{ForegroundGate::Kind::FocusOnly, 42}));
    EXPECT_EQ(w.sleeps.load(), 3);
  }
}

TEST(WaitBudgetChange, WokenByALevelChange) {
  BudgetWorld w;
  ResourceBudget budget(w.deps());
  std::thread waiter([&] { budget.wait_budget_change(); });
  while (budget.budget_change_signal().waiting() == 0) std::this_thread::yield();
  // The level goes from 1 to 2 only after the waiter is queued. A signal sent earlier would be
  // kept and let the wait return at once, so the test would not show a sleeping waiter being
  // woken.
  budget.set_budget_level(2);
  waiter.join();
  EXPECT_FALSE(pending(budget.budget_change_signal()));  // the waiter took it
}

TEST(ProcessBudget, SharedTranslationSignal) {
  // Only identity is compared. Both objects last for the whole process, so changing them here
  // would leak state into other tests.
  EXPECT_EQ(translation_wake_signal().get(), translation_wake_signal().get());
  EXPECT_EQ(&process_budget(), &process_budget());
}

}  // namespace
}  // namespace corvale::resources_budget
