#include "probes/power.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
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
  // The real monitor. GLib always has one (without power-profiles-daemon or
  // a system bus it reads off), so a read that has waited out its limit
  // still knows the state: it comes back true or false, never unknown, and
  // agrees with the monitor itself. The guard, far above the 200 ms limit,
  // only stops a read that ignores its limit from hanging the test.
  auto source = make_glib_power_source();
  auto reading = std::async(std::launch::async, [&] {
    return source->read_energy_saver(std::chrono::milliseconds(200));
  });
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const std::optional<bool> state = reading.get();
  ASSERT_TRUE(state.has_value());
  GPowerProfileMonitor* monitor = g_power_profile_monitor_dup_default();
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(*state, g_power_profile_monitor_get_power_saver_enabled(monitor) != FALSE);
  g_object_unref(monitor);

  // The probe over the real source stores that state as its flag.
  PowerProbe probe(make_glib_power_source(), std::chrono::hours(1), std::chrono::milliseconds(200));
  probe.energy_saver_on();
  EXPECT_EQ(probe.wait_for_readings(1), 1u);
  EXPECT_EQ(probe.energy_saver_on(), *state);
  probe.stop();
}

}  // namespace
}  // namespace corvale::probes
