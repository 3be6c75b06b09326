#include "resources_budget/pacing.h"

#include <gtest/gtest.h>

#include <limits>

#include "resources_budget/wake_signal.h"

namespace corvale::resources_budget {
namespace {

using namespace std::chrono_literals;

const Instant kNow = Instant(1h);

TEST(ExtendPauseWindow, Table) {
  struct Case {
    const char* name;
    std::optional<Duration> until;  // relative to now
    Duration elapsed;
    double factor;
    std::optional<Duration> want_until;
    std::optional<Duration> want_long;
  } cases[] = {
      {"empty lane", std::nullopt, 10s, 0.5, 5s, std::nullopt},
      {"long pause recorded", std::nullopt, 10s, 1.5, 15s, 15s},
      {"exactly 6 s is long", std::nullopt, 4s, 1.5, 6s, 6s},
      {"elapsed capped at 60 s", std::nullopt, 90s, 1.0, 60s, 60s},
      // The lane still paused for the whole step: all of it counts again.
      {"until ahead of now", 3s, 4s, 0.5, 3s + 4s + 2s, 9s},
      // The pause ran out 1 s into the 4 s step: 1 s counts again.
      {"until inside the step", -3s, 4s, 0.5, 0s + 1s + 2s, std::nullopt},
      {"until before the step", -10s, 4s, 0.5, 2s, std::nullopt},
      {"capped at now + 60 s", 50s, 30s, 1.0, 60s, 60s},
      {"zero factor changes nothing", 3s, 4s, 0.0, 3s, std::nullopt},
      {"negative factor changes nothing", 3s, 4s, -1.0, 3s, std::nullopt},
      {"NaN factor changes nothing", 3s, 4s, std::numeric_limits<double>::quiet_NaN(), 3s,
       std::nullopt},
      {"infinite factor changes nothing", std::nullopt, 4s, std::numeric_limits<double>::infinity(),
       std::nullopt, std::nullopt},
      {"zero elapsed changes nothing", std::nullopt, 0s, 1.0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    PauseLane lane;
    if (c.until) lane.until = kNow + *c.until;
    extend_pause_window(lane, kNow, c.elapsed, c.factor);
    std::optional<Duration> got_until, got_long;
    if (lane.until) got_until = *lane.until - kNow;
    if (lane.long_until) got_long = *lane.long_until - kNow;
    EXPECT_EQ(got_until, c.want_until) << c.name;
    EXPECT_EQ(got_long, c.want_long) << c.name;
  }
}

TEST(ExtendPauseWindow, StepBeforeTheClockOriginStartsNow) {
  // 1 s after the origin, a 10 s step: its start counts as now, so a
  // pending pause ahead of now adds no overlap.
  const Instant now = Instant(1s);
  PauseLane lane;
  lane.until = now + 2s;
  extend_pause_window(lane, now, 10s, 0.5);
  EXPECT_EQ(*lane.until - now, 2s + 5s);
}

TEST(WakeSignal, PendingNotificationIsKeptOnce) {
  WakeSignal s;
  s.notify();
  s.notify();
  EXPECT_TRUE(s.wait_for(0ns));
  EXPECT_FALSE(s.wait_for(0ns));  // only one was kept
  s.notify();
  s.wait();  // returns at once
}

TEST(WakeSignal, NotifyWakesOneWaiter) {
  WakeSignal s;
  std::atomic<int> woken{0};
  std::thread a([&] {
    s.wait();
    ++woken;
  });
  std::thread b([&] {
    s.wait();
    ++woken;
  });
  while (s.waiting() < 2) std::this_thread::yield();
  s.notify();
  while (woken.load() < 1) std::this_thread::yield();
  EXPECT_EQ(s.waiting(), 1u);
  EXPECT_EQ(woken.load(), 1);
  s.notify();
  a.join();
  b.join();
  EXPECT_FALSE(s.wait_for(0ns));  // both notifications went to waiters
}

}  // namespace
}  // namespace corvale::resources_budget
