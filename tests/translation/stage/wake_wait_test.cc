#include "translation/stage/wake_wait.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "runtime/blocking.h"
#include "support/await_task.h"

namespace corvale::translation::stage {
namespace {

using std::chrono::milliseconds;

// Timers the test fires by hand, in the order they were scheduled.
struct ManualTimers {
  std::deque<std::function<void()>> due;
  ScheduleFn schedule() {
    return [this](milliseconds, std::function<void()> fn) { due.push_back(std::move(fn)); };
  }
  void fire_all() {
    while (!due.empty()) {
      auto fn = std::move(due.front());
      due.pop_front();
      fn();
    }
  }
};

enum class Turn { PendingBefore, WokenWhileWaiting, TimedOut, WokenThenTimerFires };

// A thousand waits with wake-ups, pending signals, time-outs and timers
// that fire after a wake-up already won: each ends once with the right
// answer, and every reference to the signal is given back.
TEST(WakeWait, ThousandMixedWaitsGiveBackEveryReference) {
  asio::io_context io;
  ManualTimers timers;
  auto signal = std::make_shared<WakeSignal>();
  const long start = signal.use_count();

  for (int i = 0; i < 1000; ++i) {
    const Turn turn = static_cast<Turn>(i % 4);
    if (turn == Turn::PendingBefore) signal->notify();
    std::optional<bool> answer;
    int answers = 0;
    asio::co_spawn(io, await_translation_wake(signal, milliseconds(60000), timers.schedule()),
                   [&](std::exception_ptr e, bool woken) {
                     ASSERT_FALSE(e);
                     answer = woken;
                     ++answers;
                   });
    io.restart();
    io.poll();
    switch (turn) {
      case Turn::PendingBefore:
        break;
      case Turn::WokenWhileWaiting:
        EXPECT_FALSE(answer) << i;
        signal->notify();
        break;
      case Turn::TimedOut:
        EXPECT_FALSE(answer) << i;
        timers.fire_all();
        break;
      case Turn::WokenThenTimerFires:
        signal->notify();
        timers.fire_all();
        break;
    }
    io.restart();
    io.poll();
    ASSERT_EQ(answers, 1) << i;
    EXPECT_EQ(*answer, turn != Turn::TimedOut) << i;
    EXPECT_EQ(signal->waiting(), 0u) << i;
    timers.fire_all();  // a timer that lost holds a reference until it runs
    io.restart();
    io.poll();
    ASSERT_EQ(signal.use_count(), start) << "after wait " << i;
  }
}

// The same waits on the program's own runtime and timers.
TEST(WakeWait, RuntimeTimersGiveBackEveryReference) {
  auto signal = std::make_shared<WakeSignal>();
  const long start = signal.use_count();
  ScheduleFn schedule = [](milliseconds d, std::function<void()> fn) {
    runtime::post_after(d, std::move(fn), "wake_wait_test");
  };
  for (int i = 0; i < 50; ++i) {
    if (i % 2) signal->notify();
    EXPECT_EQ(testing::await_on_runtime(await_translation_wake(signal, milliseconds(1), schedule)),
              i % 2 == 1);
  }
  // The losing timers may still be queued for a moment.
  for (int tries = 0; tries < 200 && signal.use_count() != start; ++tries)
    std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(signal.use_count(), start);
}

// A blocking call gives back what its function captured, every time.
TEST(WakeWait, BlockingCallsGiveBackTheirCaptures) {
  auto held = std::make_shared<int>(7);
  const long start = held.use_count();
  for (int i = 0; i < 1000; ++i) {
    auto call = runtime::run_blocking([held] { return *held + 1; });
    auto body = [](asio::awaitable<int> c) -> asio::awaitable<int> { co_return co_await std::move(c); };
    EXPECT_EQ(testing::await_on_runtime(body(std::move(call))), 8);
    ASSERT_EQ(held.use_count(), start) << i;
  }
}

}  // namespace
}  // namespace corvale::translation::stage
