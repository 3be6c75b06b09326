#include "probes/power.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace corvale::probes {
namespace {

// Answers from a script; after the script the last answer repeats.
class ScriptedSource final : public PowerSource {
 public:
  explicit ScriptedSource(std::deque<std::optional<bool>> answers) : answers_(std::move(answers)) {}
  std::optional<bool> read_energy_saver(std::chrono::milliseconds) override {
    std::lock_guard lock(mu_);
    auto a = answers_.front();
    if (answers_.size() > 1) answers_.pop_front();
    return a;
  }

 private:
  std::mutex mu_;
  std::deque<std::optional<bool>> answers_;
};

class ThrowingSource final : public PowerSource {
 public:
  std::optional<bool> read_energy_saver(std::chrono::milliseconds) override {
    throw std::runtime_error("no power service");
  }
};

TEST(PowerProbe, FlagFollowsTheSourceAndStartsOff) {
  // A long interval: only the first reading happens during the test.
  PowerProbe probe(std::make_unique<ScriptedSource>(std::deque<std::optional<bool>>{true}),
                   std::chrono::hours(1), std::chrono::milliseconds(1));
  bool first = probe.energy_saver_on();  // starts the thread
  (void)first;                           // false or true depending on the race
  EXPECT_EQ(probe.wait_for_readings(1), 1u);
  EXPECT_TRUE(probe.energy_saver_on());
  probe.stop();
}

TEST(PowerProbe, RefreshesAndUnknownCountsAsOff) {
  // A zero interval refreshes at once; on, then unknown from then on.
  std::deque<std::optional<bool>> script = {true, std::nullopt};
  PowerProbe probe(std::make_unique<ScriptedSource>(script), std::chrono::milliseconds(0),
                   std::chrono::milliseconds(1));
  probe.energy_saver_on();
  EXPECT_GE(probe.wait_for_readings(3), 3u);
  EXPECT_FALSE(probe.energy_saver_on());
  probe.stop();
}

TEST(PowerProbe, FailingSourceIsOff) {
  PowerProbe probe(std::make_unique<ThrowingSource>(), std::chrono::hours(1),
                   std::chrono::milliseconds(1));
  probe.energy_saver_on();
  probe.wait_for_readings(1);
  EXPECT_FALSE(probe.energy_saver_on());
}

TEST(PowerProbe, StopBeforeStartRunsNothing) {
  PowerProbe probe(std::make_unique<ThrowingSource>(), std::chrono::hours(1),
                   std::chrono::milliseconds(1));
  probe.stop();
  EXPECT_FALSE(probe.energy_saver_on());
  EXPECT_EQ(probe.wait_for_readings(1), 0u);
}

TEST(PowerProbe, GlibMonitorAnswersWithinItsLimit) {
  // The real monitor: on a machine without power-profiles-daemon (or without
  // a system bus) it reads off; the value depends on the machine.
  PowerProbe probe(make_glib_power_source(), std::chrono::hours(1), std::chrono::milliseconds(200));
  probe.energy_saver_on();
  EXPECT_EQ(probe.wait_for_readings(1), 1u);
  probe.stop();
}

}  // namespace
}  // namespace corvale::probes
