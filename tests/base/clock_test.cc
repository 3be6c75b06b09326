#include "base/clock.h"

#include <gtest/gtest.h>

namespace corvale {
namespace {

TEST(Clock, ManualClockMovesOnlyWhenAdvanced) {
  ManualClock c(1000);
  auto m0 = c.monotonic();
  EXPECT_EQ(c.now_ms(), 1000);
  c.advance(std::chrono::milliseconds(250));
  EXPECT_EQ(c.now_ms(), 1250);
  EXPECT_EQ(c.monotonic() - m0, std::chrono::milliseconds(250));
}

TEST(Clock, SystemClockIsEpochMilliseconds) {
  // Any date after 2020 proves the unit is milliseconds since 1970.
  EXPECT_GT(system_clock()->now_ms(), int64_t{1'577'836'800'000});
}

}  // namespace
}  // namespace corvale
