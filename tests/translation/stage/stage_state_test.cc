#include "translation/stage/stage_state.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <deque>
#include <stdexcept>

#include "translation/stage/stage_signals.h"

namespace corvale::translation::stage {
namespace {

using std::chrono::milliseconds;

// A timer driven by hand: scheduled callbacks run when the test fires them.
struct HandTimer {
  std::deque<std::pair<milliseconds, std::function<void()>>> due;
  ScheduleFn schedule() {
    return [this](milliseconds d, std::function<void()> fn) { due.emplace_back(d, std::move(fn)); };
  }
  void fire_all() {
    while (!due.empty()) {
      auto fn = std::move(due.front().second);
      due.pop_front();
      fn();
    }
  }
};

TEST(TranslationWake, TwoSignalsWhileNobodyWaitsLeaveOnePending) {
  auto signal = std::make_shared<WakeSignal>();
  HandTimer timer;
  signal->notify();
  signal->notify();

  std::vector<bool> outcomes;
  wait_translation_wake(signal, milliseconds(5000), timer.schedule(),
                        [&](bool woken) { outcomes.push_back(woken); });
  EXPECT_EQ(outcomes, std::vector<bool>{true});  // ended at once, no timer
  EXPECT_TRUE(timer.due.empty());

  wait_translation_wake(signal, milliseconds(5000), timer.schedule(),
                        [&](bool woken) { outcomes.push_back(woken); });
  ASSERT_EQ(timer.due.size(), 1u);
  EXPECT_EQ(timer.due.front().first, milliseconds(5000));
  timer.fire_all();
  EXPECT_EQ(outcomes, (std::vector<bool>{true, false}));
}

TEST(TranslationWake, TheFirstToFinishWinsAndTheLoserChangesNothing) {
  auto signal = std::make_shared<WakeSignal>();
  HandTimer timer;
  std::vector<bool> outcomes;
  wait_translation_wake(signal, milliseconds(100), timer.schedule(),
                        [&](bool woken) { outcomes.push_back(woken); });
  signal->notify();  // the signal wins
  timer.fire_all();  // the late timer finds nothing to end
  EXPECT_EQ(outcomes, std::vector<bool>{true});

  // The timer wins: its waiter is withdrawn, so the next signal stays pending
  // for the next wait instead of being swallowed.
  wait_translation_wake(signal, milliseconds(100), timer.schedule(),
                        [&](bool woken) { outcomes.push_back(woken); });
  timer.fire_all();
  signal->notify();
  EXPECT_EQ(signal->waiting(), 0u);
  wait_translation_wake(signal, milliseconds(100), timer.schedule(),
                        [&](bool woken) { outcomes.push_back(woken); });
  EXPECT_EQ(outcomes, (std::vector<bool>{true, false, true}));
}

TEST(TranscribedAudioJobs, KeepsEachIdOnceAndTakeAllEmptiesTheSet) {
  AudioJobSet set;
  EXPECT_TRUE(set.empty());
  set.add(7);
  set.add(3);
  set.add(7);
  EXPECT_FALSE(set.empty());
  EXPECT_EQ(set.take_all(), (std::set<int64_t>{3, 7}));
  EXPECT_TRUE(set.empty());
  EXPECT_TRUE(set.take_all().empty());
}

TEST(TranslationResync, SetReadAndReadAndClear) {
  RequestFlag flag;
  EXPECT_FALSE(flag.is_set());
  flag.set();
  EXPECT_TRUE(flag.is_set());
  EXPECT_TRUE(flag.is_set());  // reading leaves it raised
  EXPECT_TRUE(flag.take());
  EXPECT_FALSE(flag.is_set());
  EXPECT_FALSE(flag.take());
}

TEST(LastTranslationError, StoresAndClearsAndIgnoresAPoisonedLock) {
  TranslationRuntime runtime;
  EXPECT_EQ(last_translation_error(runtime), std::nullopt);
  set_last_translation_error(runtime, "translation_error {\"job\":1}");
  EXPECT_EQ(last_translation_error(runtime), "translation_error {\"job\":1}");
  set_last_translation_error(runtime, std::nullopt);
  EXPECT_EQ(last_translation_error(runtime), std::nullopt);

  set_last_translation_error(runtime, "kept");
  try {
    auto guard = runtime.last_error.lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(last_translation_error(runtime), std::nullopt);
  set_last_translation_error(runtime, "ignored");
  EXPECT_EQ(*runtime.last_error.lock(), "kept");
}

TEST(StageContext, LeaseOwnersNameTheProcessAndCountUp) {
  const std::string prefix = "translate:" + std::to_string(::getpid()) + ":";
  const std::string a = next_translate_lease_owner();
  const std::string b = next_translate_lease_owner();
  ASSERT_EQ(a.rfind(prefix, 0), 0u) << a;
  ASSERT_EQ(b.rfind(prefix, 0), 0u) << b;
  const int64_t na = std::stoll(a.substr(prefix.size()));
  EXPECT_GE(na, 1);
  EXPECT_EQ(std::stoll(b.substr(prefix.size())), na + 1);
}

}  // namespace
}  // namespace corvale::translation::stage
