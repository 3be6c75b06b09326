/*
 * Fills in the threads and quiet flag of an engine configuration, weighing the pace's plan against
 * what the running worker already has. All other fields come from the base unchanged.
 */
#include "translation/stage/engine_plan.h"

#include <chrono>

namespace corvale::translation::stage {

records::EngineConfig plan_engine_config(const std::optional<ConfiguredTranslateWorker>& configured,
                                         std::optional<Clock::Monotonic> stamp,
                                         const records::EngineConfig& base, int pace,
                                         bool keep_recent, const Clock& clock,
                                         const MachineShape& machine) {
  records::EngineConfig out = base;
  // Zero threads means the count is still open; otherwise the base's quiet flag is kept too.
  if (base.threads != 0) return out;
  if (!configured || configured->gpu) {
    out.threads = 4;
    out.quiet = false;
    return out;
  }
  uint64_t threads = translation_thread_plan(pace, machine).threads;
  bool quiet = pace == kSpeedQuiet;
  // Without a stamp the plan applies as it is.
  if (keep_recent && stamp && clock.monotonic() - *stamp < std::chrono::seconds(60)) {
    if (configured->threads == threads) {
      quiet = quiet && configured->quiet;
    } else if (configured->threads > threads) {
      // With a quiet plan of 4 threads, a recent worker on 6 threads in normal mode stays at 6 and
      // normal; one on 2 threads moves to 4 and quiet.
      threads = configured->threads;
      quiet = configured->quiet;
    }
  }
  out.threads = threads;
  out.quiet = quiet;
  return out;
}

records::EngineConfig plan_engine_config(const std::optional<ConfiguredTranslateWorker>& configured,
                                         std::optional<Clock::Monotonic> stamp,
                                         const records::EngineConfig& base, int pace,
                                         bool keep_recent, const Clock& clock) {
  return plan_engine_config(configured, stamp, base, pace, keep_recent, clock,
                            current_machine_shape());
}

}  // namespace corvale::translation::stage
