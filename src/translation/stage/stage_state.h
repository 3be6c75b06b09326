// The stage context the stage task lends to each pass, and the run request
// that travels with a pass. The state shared with the translation commands
// (`TranslationState`, the runtime record, the last error) is in
// stage_runtime.h.
//
//   StageContext ctx = new_stage_context(*state, slot);   // owner "translate:<pid>:<n>"
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "records/engine_config.h"
#include "storage/storage.h"
#include "translation/stage/stage_runtime.h"

namespace corvale::translation {
struct WorkHints;  // the translation engine's per-work hints
// The translate worker process and its configuration
// (translation/worker_client).
struct TranslateWorkerSlot;
}  // namespace corvale::translation

namespace corvale::translation::stage {

// Hints of one media item and target, with the instant they were loaded.
struct CachedHints {
  std::shared_ptr<WorkHints> hints;
  int64_t media_id = 0;
  std::string target;
  Clock::Monotonic loaded_at{};
};

// The part of the stage task's state lent to one pass; one user at a time.
struct StageContext {
  storage::Storage storage;
  std::shared_ptr<TranslateWorkerSlot> worker;
  std::string lease_owner;
  std::optional<CachedHints> hints_cache{};
  std::optional<int64_t> last_job_media{};  // written by the runner, taken after each pass
  // The code of a write of the pass that failed after every try without
  // failing its job (the work's speech level); taken after each pass.
  std::optional<std::string> lost_write{};
  std::optional<int64_t> warmed_for{};      // focus media the worker was last started for
  std::optional<Clock::Monotonic> last_focus_use{};
};

// "translate:" + the process id + ":" + the next value of a process-wide
// sequence that starts at 1.
std::string next_translate_lease_owner();

// A fresh context over `state`'s storage with `worker` (the slot made for
// the state's worker executable) and a new lease owner.
StageContext new_stage_context(const TranslationState& state,
                               std::shared_ptr<TranslateWorkerSlot> worker);

// Lines asked for and sent in one batch at most.
inline constexpr uint32_t kTranslateLineLimit = 48;

// Reports (media id, target, done, total) as a `translation-progress` event.
using TranslationProgressFn =
    std::function<void(int64_t media_id, std::string_view target, uint64_t done, uint64_t total)>;

// What one pass is asked to do; built by the stage task after each budget
// wait and handed to the driver, which passes it on to the runner.
struct TranslateRunRequest {
  bool focus_only = false;
  int64_t only_media_id = 0;  // meaningful only with focus_only
  const records::EngineConfig& runtime;
  std::vector<std::string> targets;
  const std::atomic<bool>& restart;
  TranslationProgressFn progress;
  uint32_t line_limit = kTranslateLineLimit;
};

}  // namespace corvale::translation::stage
