// The translation stage task: the one long-running background task of the
// translation pipeline. Started once by the desktop set-up, it turns for as
// long as the process lives. Each turn reads the translation settings and
// checks the pack and its server program, stores the ready rule when it
// changed, creates translate jobs (a full pass over the catalogue at the
// first turn, on a resync request or every 900 s; else only for the audio
// jobs that reported new chunks), takes a resource-budget permit, runs one
// driver pass, starts the worker ahead of time for the subtitle focus or
// stops it when it is idle or memory is short, records the last error (or a
// write the pass lost) and paces itself.
//
//   runtime::spawn_detached(run_translation_stage(state), "translation stage");
//
//   TranslationStageTask task(state, deps);   // tests: one turn at a time
//   co_await task.start();
//   co_await task.turn();
//
// Waits race a timer against the wake signal (a wake ends them); the fixed
// sleeps after an error result and at the end of a turn do not.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "json/value.h"
#include "records/engine_config.h"
#include "resources_budget/budget.h"
#include "storage/storage_error.h"
#include "translation/mod/translation_settings.h"
#include "translation/stage/stage_signals.h"
#include "translation/stage/stage_state.h"
#include "services/translate/translate_driver.h"
#include "translation/worker_client/translate_worker_error.h"
#include "translation/worker_client/translate_worker_slot.h"

namespace corvale::services::translate {

using StagePassResult = Result<TranslatePassOutcome, TranslateWorkerError>;

// A full pass of job creation is due this long after the last one ended.
inline constexpr std::chrono::seconds kFullPassEvery{900};
// The idle worker: kept below kIdleKeep; kept up to kIdleStop only while
// work is pending.
inline constexpr std::chrono::seconds kIdleKeep{10};
inline constexpr std::chrono::seconds kIdleStop{120};
inline constexpr std::chrono::milliseconds kInactiveWait{60'000};
inline constexpr std::chrono::milliseconds kBlockedWait{600'000};
inline constexpr std::chrono::milliseconds kErrorRest{5'000};
inline constexpr std::chrono::milliseconds kEnergySaverRest{5'000};
inline constexpr std::chrono::milliseconds kTurnRest{1'000};
inline constexpr std::chrono::milliseconds kHeldWait{3'000};
inline constexpr std::chrono::milliseconds kLongestIdleWait{60'000};

// What the task reads and drives besides the catalogue; tests replace the
// members. Every blocking call runs on the blocking pool.
struct TranslationStageDeps {
  std::shared_ptr<const Clock> clock = system_clock();
  resources_budget::ResourceBudget* budget = &resources_budget::process_budget();
  std::shared_ptr<WakeSignal> wake = translation_wake();
  RequestFlag* resync = &translation_resync_requested();
  AudioJobSet* transcribed = &transcribed_audio_jobs();
  // Until the wake signal or the time, whichever comes first; true when woken.
  std::function<asio::awaitable<bool>(std::chrono::milliseconds)> wait_wake;
  // A fixed sleep, not ended by a wake.
  std::function<asio::awaitable<void>(std::chrono::milliseconds)> sleep;
  // Blocking: hands "subtitles.speed" to the budget.
  std::function<void()> load_pace;
  // Blocking: the translation settings; none when they could not be read.
  std::function<std::optional<TranslationSettings>()> read_settings;
  // Whether the runtime's pack is installed and matches its description.
  std::function<bool(const TranslationRuntime&)> pack_installed;
  // Blocking: the audio configuration digest in force, if any.
  std::function<std::optional<std::string>()> media_config_digest;
  // Blocking: whether audio work for subtitles is still pending.
  std::function<Result<bool, std::string>(std::string_view digest)> audio_pending;
  // The worker slot of the stage context; none: new_translate_worker_slot
  // of the runtime's worker executable.
  std::function<std::shared_ptr<TranslateWorkerSlot>(const TranslationRuntime&)> make_slot;
  std::function<bool(const TranslateWorkerSlot&)> worker_running;
  std::function<asio::awaitable<void>(TranslateWorkerSlot&)> stop_worker;
  std::function<asio::awaitable<Result<void, TranslateWorkerError>>(
      TranslateWorkerSlot&, const records::EngineConfig&)>
      ensure_worker;
  // One driver pass.
  std::function<asio::awaitable<StagePassResult>(StageContext&, const TranslateRunRequest&)> pass;
  // Receives each line for the standard error stream (without its line end).
  std::function<void(std::string_view)> log;
};

// Deps of the running program for `state`: members left empty are filled
// with the real services.
TranslationStageDeps complete_stage_deps(TranslationStageDeps deps, TranslationState& state);

// The last error an outcome sets: none when it leaves the last error as it
// is; a value (itself none for Done, which clears it) when it replaces it.
// A turn whose pass lost a write after every try (the context's lost_write)
// sets that code instead when the outcome sets no text of its own.
std::optional<std::optional<std::string>> stage_last_error(const StagePassResult& result);

class TranslationStageTask {
 public:
  TranslationStageTask(std::shared_ptr<TranslationState> state, TranslationStageDeps deps);

  // The start-up steps: the pace, the worker slot, the lease owner, the
  // worker status subscription, the turn state.
  asio::awaitable<void> start();
  // One turn, including its waits.
  asio::awaitable<void> turn();

  StageContext& context() { return *context_; }

 private:
  struct TurnConfig;
  asio::awaitable<void> create_jobs(const TurnConfig& config);
  asio::awaitable<StagePassResult> warm_up(const TranslateRunRequest& request,
                                           StagePassResult result);
  asio::awaitable<bool> keep_idle_worker(const TurnConfig& config);
  asio::awaitable<void> idle_wait(const TurnConfig& config);
  bool worker_running() const;
  asio::awaitable<void> stop_worker();

  std::shared_ptr<TranslationState> state_;
  TranslationStageDeps deps_;
  std::optional<StageContext> context_;
  std::optional<json::Value> previous_rule_;
  std::optional<Clock::Monotonic> last_full_pass_;
  Clock::Monotonic last_pass_end_{};
  std::optional<Clock::Monotonic> idle_since_;
  std::optional<std::chrono::nanoseconds> idle_for_;
};

// The task of the running program; never returns.
asio::awaitable<void> run_translation_stage(std::shared_ptr<TranslationState> state,
                                            TranslationStageDeps deps = {});

}  // namespace corvale::services::translate
