// plan_engine_config: the thread count and quiet flag the pipeline gives a
// translate worker's EngineConfig before configuring it.
//
//   EngineConfig next = plan_engine_config(slot_worker, ctx.last_focus_use, base,
//                                          kSpeedNormal, keep_recent, *clock);
//
// A pack that fixes its thread count keeps it. Without a configured worker,
// or when the configured one runs on a GPU, the worker gets 4 threads and
// normal mode. Otherwise the pace's thread plan decides (quiet pace: quiet
// mode). With keep-recent and a time stamp less than 60 s old (or in the
// future), a worker already configured with more threads keeps its count and
// quiet flag, and one with the same count stays quiet only if both are.
#pragma once  // Map: docs/architecture.md#translation

#include <cstdint>
#include <optional>

#include "base/clock.h"
#include "records/engine_config.h"
#include "translation/stage/thread_plan.h"

namespace corvale::translation::stage {

// What the plan reads of the slot's configured, running worker: the threads
// and quiet flag it was configured with and the gpu flag of its answer.
struct ConfiguredTranslateWorker {
  uint64_t threads = 0;
  bool quiet = false;
  bool gpu = false;
};

records::EngineConfig plan_engine_config(const std::optional<ConfiguredTranslateWorker>& configured,
                                         std::optional<Clock::Monotonic> stamp,
                                         const records::EngineConfig& base, int pace,
                                         bool keep_recent, const Clock& clock,
                                         const MachineShape& machine);
// The same on this machine's shape.
records::EngineConfig plan_engine_config(const std::optional<ConfiguredTranslateWorker>& configured,
                                         std::optional<Clock::Monotonic> stamp,
                                         const records::EngineConfig& base, int pace,
                                         bool keep_recent, const Clock& clock);

}  // namespace corvale::translation::stage
