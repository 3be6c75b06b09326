// The asynchronous waits: callbacks and timer looks instead of blocked
// threads, driven here by a timer the test fires by hand.
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "budget_fixture.h"
#include "resources_budget/budget.h"

namespace corvale::resources_budget {
namespace {

using testing::BudgetWorld;

TEST(AsyncWaitForBudget, LooksAgainEveryQuarterSecondUntilTheHoldExpires) {
  BudgetWorld w;
  w.facts = {8192, 4};  // low memory: a real permit
  ResourceBudget budget(w.deps());
  budget.hold_foreground("play", true);
  std::optional<BudgetPermit> got;
  budget.async_wait_for_budget([&](BudgetPermit p) { got = std::move(p); });
  int looks = 0;
  while (!got && w.fire_next_timer()) ++looks;
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->held());
  EXPECT_EQ(looks, 60);
}

TEST(AsyncWaitForBudget, QueuesBehindTheHolderWithoutAThread) {
  BudgetWorld w;
  w.facts = {8192, 4};
  ResourceBudget budget(w.deps());
  BudgetPermit held = budget.acquire_budget_permit();
  std::optional<BudgetPermit> first, second;
  budget.async_wait_for_budget([&](BudgetPermit p) { first = std::move(p); });
  budget.async_wait_for_budget([&](BudgetPermit p) { second = std::move(p); });
  EXPECT_EQ(budget.semaphore().waiting(), 2u);
  EXPECT_FALSE(first || second);
  held.release();  // passes straight to the first waiter
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(second.has_value());
  first->release();
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->held());
}

TEST(AsyncWaitForBudget, OpenAtOnceWithoutPermitOnALargeMachine) {
  BudgetWorld w;
  ResourceBudget budget(w.deps());
  bool called = false;
  budget.async_wait_for_budget([&](BudgetPermit p) {
    called = true;
    EXPECT_FALSE(p.held());
  });
  EXPECT_TRUE(called);
  EXPECT_TRUE(w.timers.empty());
}

TEST(AsyncWaitForBudgetPaced, FocusOnlyOnceAFocusIsSet) {
  BudgetWorld w;
  w.facts = {8192, 4};
  ResourceBudget budget(w.deps());
  budget.hold_foreground("play", true);
  std::optional<ForegroundGate> gate;
  budget.async_wait_for_budget_paced([&](BudgetPermit p, ForegroundGate g) {
    EXPECT_TRUE(p.held());
    gate = g;
  });
  ASSERT_TRUE(w.fire_next_timer());
  EXPECT_FALSE(gate.has_value());
  budget.set_budget_focus(9);
  ASSERT_TRUE(w.fire_next_timer());
  ASSERT_TRUE(gate.has_value());
  EXPECT_EQ(*gate, (ForegroundGate{ForegroundGate::Kind::FocusOnly, 9}));
}

TEST(AsyncWaitBudgetChange, WokenByTheChangeOrAtOnceWhenPending) {
  BudgetWorld w;
  ResourceBudget budget(w.deps());
  int woken = 0;
  budget.async_wait_budget_change([&] { ++woken; });
  EXPECT_EQ(woken, 0);
  budget.set_budget_focus(3);
  EXPECT_EQ(woken, 1);
  budget.set_budget_focus(4);  // nobody waits: stays pending
  budget.async_wait_budget_change([&] { ++woken; });
  EXPECT_EQ(woken, 2);
}

TEST(WakeSignal, TimedWaitGivesUpAndLeavesNoWaiter) {
  WakeSignal s;
  EXPECT_FALSE(s.wait_for(std::chrono::milliseconds(1)));
  EXPECT_EQ(s.waiting(), 0u);
  s.notify();  // nobody waits: pending, not lost to the gone waiter
  EXPECT_TRUE(s.wait_for(std::chrono::nanoseconds(0)));
}

}  // namespace
}  // namespace corvale::resources_budget
