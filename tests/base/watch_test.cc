#include "base/watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace corvale {
namespace {

using namespace std::chrono_literals;

TEST(Watch, KeepsTheLastValueForLateReceiversAndDropsValuesNobodyReceives) {
  Watch<bool> w(false);
  EXPECT_FALSE(w.publish(true));  // no receiver yet: dropped
  EXPECT_FALSE(w.value());

  auto early = w.subscribe();
  EXPECT_FALSE(early.has_changed());
  EXPECT_TRUE(w.publish(true));
  EXPECT_TRUE(early.has_changed());
  EXPECT_TRUE(early.value());
  EXPECT_FALSE(early.has_changed());

  auto late = w.subscribe();
  EXPECT_TRUE(late.value());
  EXPECT_EQ(w.receiver_count(), 2u);
  {
    auto copy = late;
    EXPECT_EQ(w.receiver_count(), 3u);
  }
  EXPECT_EQ(w.receiver_count(), 2u);
}

TEST(Watch, WaitEndsOnTheValueTheOwnersEndOrTheLimit) {
  std::optional<Watch<bool>> w(std::in_place, true);
  auto rx = w->subscribe();
  auto is_false = [](bool v) { return !v; };
  EXPECT_EQ(rx.wait_until(is_false, 20ms), WatchWait::TimedOut);
  EXPECT_EQ(rx.wait_until([](bool v) { return v; }, 0ms), WatchWait::Ready);

  std::thread publisher([&] {
    std::this_thread::sleep_for(20ms);
    w->publish(false);
  });
  EXPECT_EQ(rx.wait_until(is_false, 10s), WatchWait::Ready);
  publisher.join();

  w->publish(true);
  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    w.reset();
  });
  EXPECT_EQ(rx.wait_until(is_false, 10s), WatchWait::Closed);
  closer.join();
  EXPECT_TRUE(rx.closed());
  EXPECT_TRUE(rx.value());  // the last value stays readable
}

}  // namespace
}  // namespace corvale
