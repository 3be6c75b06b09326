// The translation stage's shared state: `TranslationState` (created by the
// desktop set-up, held by the stage task and the translation commands), the
// stage context the stage task lends to each pass, and the run request that
// travels with a pass.
//
//   auto state = std::make_shared<TranslationState>(storage, send_event);
//   set_last_translation_error(state->runtime, "translation_error {...}");
//   auto text = last_translation_error(state->runtime);    // none once poisoned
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
#include "base/poison_mutex.h"
#include "base/watch.h"
#include "records/engine_config.h"
#include "records/pack_spec.h"
#include "storage/storage.h"

namespace corvale::translation {
struct WorkHints;  // the translation engine's per-work hints
// The translate worker process and its configuration
// (translation/worker_client).
struct TranslateWorkerSlot;
}  // namespace corvale::translation

namespace corvale::translation::stage {

// The installed translation pack: its `PackSpec` (whose revision makes
// the model revision), its folder, and a flag set while a download, install
// or verification of it runs.
struct TranslationPackRecord {
  records::PackSpec spec;
  std::filesystem::path folder;
  std::atomic<bool> busy{false};
};

struct TranslationRuntime {
  // Started for the translate worker process (never with --test-worker).
  std::filesystem::path worker_executable;
  // The language-model server; the runtime is ready only when it names an
  // existing file.
  std::optional<std::string> server_path;
  bool dummy = false;  // copied into each turn's runtime configuration
  std::shared_ptr<TranslationPackRecord> pack = std::make_shared<TranslationPackRecord>();
  PoisonMutex<std::optional<std::string>> last_error;
};

// A copy of the last error; none when there is none or its lock is poisoned.
std::optional<std::string> last_translation_error(TranslationRuntime& runtime);
// Replaces the last error; does nothing once its lock is poisoned.
void set_last_translation_error(TranslationRuntime& runtime, std::optional<std::string> text);

// Sends a named event with its JSON text to the interface.
using AppEventSender = std::function<void(std::string_view name, std::string_view payload)>;

struct TranslationState {
  TranslationState(storage::Storage storage, AppEventSender app)
      : storage(std::move(storage)), app(std::move(app)) {}

  TranslationRuntime runtime;
  storage::Storage storage;
  AppEventSender app;
  // A receiver of the worker slot's running watch (whether a process
  // exists), set by the stage task at start-up so that deleting the pack can
  // wait for the worker to be gone.
  PoisonMutex<std::optional<WatchReceiver<bool>>> worker_status;
  // Raised to make the stage task stop the worker at its next turn; cleared
  // by the stage task when it reads it.
  std::atomic<bool> restart_requested{false};
};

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
