// Deadlines by the supervisor's clock: where deadline_after puts them, and
// that expire_at waits for the clock, not for real time.
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "base/clock.h"
#include "support/await_task.h"
#include "worker/supervisor/attempt_upkeep.h"

namespace corvale::worker {
namespace {

using namespace std::chrono_literals;
using corvale::testing::await_on_runtime;

// Sleeps `real` on a real timer, after moving `clock` on by `step`.
asio::awaitable<int> advance_then_sleep(std::shared_ptr<ManualClock> clock,
                                        std::chrono::nanoseconds step,
                                        std::chrono::milliseconds real) {
  clock->advance(step);
  asio::steady_timer timer(co_await asio::this_coro::executor, real);
  co_await timer.async_wait(asio::use_awaitable);
  co_return 0;
}

// Which of the deadline and the sleep ends first: "deadline" (with its
// error's text) or "sleep".
asio::awaitable<std::string> first_of(std::shared_ptr<ManualClock> clock, SteadyTime deadline,
                                      std::chrono::nanoseconds step,
                                      std::chrono::milliseconds real) {
  using namespace asio::experimental::awaitable_operators;
  auto race = advance_then_sleep(clock, step, real) || expire_at(clock, deadline);
  auto first = co_await std::move(race);
  if (first.index() == 1) co_return "deadline: " + to_string(std::get<1>(first));
  co_return "sleep";
}

TEST(SupervisorDeadline, IsTheClocksNowPlusTheSpanWithinBounds) {
  ManualClock clock;
  clock.advance(5s);
  const SteadyTime now = clock.monotonic();
  struct Case {
    SupervisorDuration span;
    SteadyTime expected;
  };
  const Case cases[] = {
      {1s, now + 1s},
      {SupervisorDuration::zero(), now},
      {-1s, now},
      {SupervisorDuration::max(), now + std::chrono::hours(24 * 365 * 30)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(deadline_after(clock, c.span), c.expected) << c.span.count();
}

TEST(SupervisorDeadline, PassesWhenTheClockSaysSoNotWhenRealTimeDoes) {
  auto clock = std::make_shared<ManualClock>();
  const SteadyTime deadline = deadline_after(*clock, 20ms);
  // The clock stands still: 200 ms of real time let the deadline pass by.
  EXPECT_EQ(await_on_runtime(first_of(clock, deadline, 0ms, 200ms)), "sleep");
  // The clock moves past it: the deadline ends the race long before the
  // real sleep would.
  EXPECT_EQ(await_on_runtime(first_of(clock, deadline, 20ms, 60'000ms)),
            "deadline: " + to_string(WorkerError{worker_error::Timeout{}}));
}

}  // namespace
}  // namespace corvale::worker
