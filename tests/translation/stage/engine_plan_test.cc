/*
 * Checks how an engine's thread count and quiet flag are chosen. The inputs are a base
 * configuration, the worker already configured, the time stamp passed with it, the pace and the
 * keep-recent flag. A nonzero base count wins first; otherwise the kind of worker and the pace
 * decide, and a recent larger worker may be kept. A manual clock makes the age limits exact.
 */
#include "translation/stage/engine_plan.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvale::translation::stage {
namespace {

using namespace std::chrono_literals;

// 16 processors, 8 cores: normal plans 4 threads, max 7, quiet 2.
const MachineShape kMachine{16, 8, false};

// The two fields the plan may change; the helper checks the other base fields itself.
struct Planned {
  uint64_t threads;
  bool quiet;
  friend bool operator==(const Planned&, const Planned&) = default;
};

class EnginePlan : public ::testing::Test {
 protected:
  Planned plan(const std::optional<ConfiguredTranslateWorker>& worker, int pace, bool keep_recent,
               std::optional<Clock::Monotonic> stamp, uint64_t base_threads = 0) {
    records::EngineConfig base;
    base.threads = base_threads;
    // The base starts out quiet, so an expected false shows that the plan really replaced the
    // flag.
    base.quiet = true;
    base.dummy = true;
    base.dummy_delay_ms = 7;
    base.pack_dir = "/packs/t";
    auto out = plan_engine_config(worker, stamp, base, pace, keep_recent, clock_, kMachine);
    EXPECT_EQ(out.pack_dir, "/packs/t");
    EXPECT_TRUE(out.dummy);
    EXPECT_EQ(out.dummy_delay_ms, 7u);
    return {out.threads, out.quiet};
  }
  Clock::Monotonic ago(std::chrono::seconds s) { return clock_.monotonic() - s; }

  ManualClock clock_;
};

TEST_F(EnginePlan, FixedCountsAndGpuWorkers) {
  const ConfiguredTranslateWorker cpu{8, false, false};
  for (int pace : {kSpeedQuiet, kSpeedNormal, kSpeedMax}) {
    // The base count of 6 beats both the pace and a recent worker with 8 threads, and the base's
    // quiet flag stays with it.
    EXPECT_EQ(plan(cpu, pace, true, ago(1s), 6), (Planned{6, true})) << pace;
    // With a GPU worker, or with none, the pace has no effect: the result is 4 threads and not
    // quiet, even if the worker was quiet.
    EXPECT_EQ(plan(ConfiguredTranslateWorker{2, true, true}, pace, false, {}), (Planned{4, false}))
        << pace;
    EXPECT_EQ(plan(std::nullopt, pace, false, {}), (Planned{4, false})) << pace;
  }
}

TEST_F(EnginePlan, PaceDecidesForAProcessorWorker) {
  const ConfiguredTranslateWorker cpu{3, false, false};
  EXPECT_EQ(plan(cpu, kSpeedQuiet, false, {}), (Planned{2, true}));
  EXPECT_EQ(plan(cpu, kSpeedNormal, false, {}), (Planned{4, false}));
  EXPECT_EQ(plan(cpu, kSpeedMax, false, {}), (Planned{7, false}));
}

TEST_F(EnginePlan, KeepRecentKeepsALargerRecentWorker) {
  const ConfiguredTranslateWorker big{7, false, false};
  // At 59 s the worker's 7 threads replace the 2 of the quiet pace. At exactly 60 s it is too old.
  EXPECT_EQ(plan(big, kSpeedQuiet, true, ago(59s)), (Planned{7, false}));
  // A stamp ahead of the clock counts as recent.
  EXPECT_EQ(plan(big, kSpeedQuiet, true, clock_.monotonic() + 5s), (Planned{7, false}));
  EXPECT_EQ(plan(big, kSpeedQuiet, true, ago(60s)), (Planned{2, true}));  // too old
  EXPECT_EQ(plan(big, kSpeedQuiet, false, ago(1s)), (Planned{2, true}));  // flag not set
  EXPECT_EQ(plan(big, kSpeedQuiet, true, std::nullopt), (Planned{2, true}));
  // Same count: quiet only when both are; a smaller worker keeps the plan.
  EXPECT_EQ(plan(ConfiguredTranslateWorker{2, false, false}, kSpeedQuiet, true, ago(1s)),
            (Planned{2, false}));
  EXPECT_EQ(plan(ConfiguredTranslateWorker{2, true, false}, kSpeedQuiet, true, ago(1s)),
            (Planned{2, true}));
  // Keeping the worker here would cut the planned 7 threads to 2, so the plan stands.
  EXPECT_EQ(plan(ConfiguredTranslateWorker{2, true, false}, kSpeedMax, true, ago(1s)),
            (Planned{7, false}));
}

}  // namespace
}  // namespace corvale::translation::stage
