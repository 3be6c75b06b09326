// The media analysis wake-up wait of the process environment on a pool of
// several threads: a wake-up that is already pending (or comes while the
// wait is being set up) resumes the waiting task on another thread at
// once, and the set-up must not touch anything of the finished wait after
// that. Run under the sanitizers, a use after the end shows here.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "services/analysis/analysis_env.h"
#include "resources_budget/budget.h"

namespace corvale::services {
namespace {

using namespace std::chrono_literals;

asio::awaitable<void> wait_once(const AnalysisEnv& env, std::chrono::nanoseconds timeout,
                                std::promise<bool>& woken) {
  auto wait = env.wait_media_wake(timeout);
  woken.set_value(co_await std::move(wait));
}

TEST(MediaWakeWait, AWakeUpResumesTheWaitOnAnotherThreadWithoutTouchingItAfterwards) {
  const AnalysisEnv env = process_analysis_env("/nonexistent/corvale");
  const auto& signal = resources_budget::media_analysis_wake_signal();
  asio::thread_pool pool(4);
  for (int round = 0; round < 300; ++round) {
    const bool pending = round % 2 == 0;
    if (pending) signal->notify();
    std::promise<bool> woken;
    auto answer = woken.get_future();
    asio::co_spawn(pool, wait_once(env, 30s, woken), asio::detached);
    if (!pending) {
      // Wakes the wait while it is being set up, or just after.
      while (signal->waiting() == 0 && answer.wait_for(0s) != std::future_status::ready)
        std::this_thread::yield();
      signal->notify();
    }
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "round " << round;
    EXPECT_TRUE(answer.get()) << "round " << round;
  }
  // Nobody wakes it: the time-out answers false and leaves no waiter behind.
  std::promise<bool> woken;
  auto answer = woken.get_future();
  asio::co_spawn(pool, wait_once(env, 20ms, woken), asio::detached);
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(answer.get());
  EXPECT_EQ(signal->waiting(), 0u);
  pool.join();
}

}  // namespace
}  // namespace corvale::services
