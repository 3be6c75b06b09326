// The clock ticker on a manual clock: the first tick one period after the
// start, late ticks that do not pile up, and waits of the remaining time.
#include "semantic_service/runner/ticker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "support/await_task.h"

namespace corvale::semantic_service {
namespace {

using namespace std::chrono_literals;

asio::awaitable<void> no_wait() { co_return; }

TEST(ClockTicker, TicksOnThePeriodGridFromTheStart) {
  auto clock = std::make_shared<ManualClock>();
  auto naps = std::make_shared<std::vector<std::chrono::nanoseconds>>();
  // The stand-in sleep moves the clock by what it is asked to wait.
  auto ticker = clock_ticker(clock, 10s, [clock, naps](std::chrono::nanoseconds d) {
    naps->push_back(d);
    clock->advance(d);
    return no_wait();
  });
  EXPECT_FALSE(ticker->due()) << "the tick at the start is taken at once";
  clock->advance(4s);
  EXPECT_FALSE(ticker->due());
  testing::await_on_runtime(ticker->wait_due());
  EXPECT_EQ(*naps, (std::vector<std::chrono::nanoseconds>{6s}));
  EXPECT_TRUE(ticker->due());
  ticker->take();
  EXPECT_FALSE(ticker->due());

  // Taken 25 s late: one tick, the next on the grid (at 40 s).
  clock->advance(25s);
  EXPECT_TRUE(ticker->due());
  ticker->take();
  EXPECT_FALSE(ticker->due());
  clock->advance(4s);
  EXPECT_FALSE(ticker->due());
  clock->advance(1s);
  EXPECT_TRUE(ticker->due());

  // One take ends the due tick; a second, with nothing due, changes nothing.
  ticker->take();
  ticker->take();
  clock->advance(9s);
  EXPECT_FALSE(ticker->due());
  clock->advance(1s);
  EXPECT_TRUE(ticker->due());
}

}  // namespace
}  // namespace corvale::semantic_service
