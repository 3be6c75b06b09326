// The translation driver: one pass of translation work. It claims the next
// translate job (translate_claim.h) in a 50 ms write, takes the job's work
// hints (from the context's cache when they belong to the same media item
// and target and were loaded less than 120 s ago), hands the job to the
// runner (translate_run.h) and, when the run fails, records the failure on
// the job: its error code, the next state and a retry 5 s later.
//
//   auto pass = translate_next_job(ctx, request);
//   Result<TranslatePassOutcome, TranslateWorkerError> got = co_await std::move(pass);
//
// Failure rule: an InitializationFailed with one of the codes of a missing
// or broken model or runtime blocks the job; a job on its third attempt (or
// later) fails; any other is queued again. The stored code is the error's
// code cut to 120 characters and to 128 bytes on a character boundary
// (the job store takes no longer code).
//
// Errors: the claim's StorageError (nothing leased) as Storage; a failure
// that could not be recorded as Lease. A lease lost during the run or before
// the failure is recorded is the LeaseLost outcome, not an error.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "resources_budget/budget.h"
#include "storage/storage.h"
#include "translation/stage/stage_state.h"
#include "translation/stage/translate_claim.h"
#include "translation/stage/translate_run.h"
#include "translation/worker_client/translate_worker_error.h"

namespace corvale::translation::stage {

struct TranslatePassOutcome {
  enum class Kind { Idle, Done, Yielded, Requeued, Failed, Blocked, LeaseLost };
  Kind kind = Kind::Idle;
  int64_t job_id = 0;
  int64_t media_id = 0;      // Done and Yielded
  int64_t stored_lines = 0;  // Done and Yielded
  std::string code{};        // Requeued, Failed and Blocked
  friend bool operator==(const TranslatePassOutcome&, const TranslatePassOutcome&) = default;
};

// Cached hints are reused while younger than this (in whole seconds).
inline constexpr std::chrono::seconds kHintsCacheLife{120};
// A failed job is due again this long after its failure.
inline constexpr int64_t kTranslateRetryDelayMs = 5'000;
// The stored code: at most this many characters and kMaxCodeBytes bytes.
inline constexpr size_t kMaxCodeChars = 120;
inline constexpr size_t kMaxCodeBytes = 128;

using HintsLoader = std::function<asio::awaitable<std::optional<WorkHints>>(
    storage::Storage storage, int64_t media_id, std::string target)>;

// Runs a claimed job, as run_translate_job does with the driver's run deps.
using JobRunner = std::function<asio::awaitable<Result<TranslateJobOutcome, TranslateWorkerError>>(
    ClaimedTranslateJob& job, const TranslateRunRequest& request, StageContext& context,
    int64_t& stored_lines, std::string model_revision, std::shared_ptr<WorkHints> hints)>;

// What the driver reads of the world; tests replace the members.
struct TranslateDriverDeps {
  std::shared_ptr<const Clock> clock = system_clock();
  // Focus media, foreground holds and low-memory mode.
  resources_budget::ResourceBudget* budget = &resources_budget::process_budget();
  HintsLoader load_hints;  // none: WorkHints::load
  JobRunner run;           // none: run_translate_job with run_deps
  TranslateRunDeps run_deps;
  // Receives each line for the standard error stream (without its line end).
  std::function<void(std::string_view)> log;  // none: standard error
  std::chrono::nanoseconds claim_budget = storage::kDefaultWriteBudget;
};

// The claim request of a pass at `now_ms`.
TranslateClaimRequest translate_claim_request(const StageContext& context,
                                              const TranslateRunRequest& request, int64_t now_ms,
                                              resources_budget::ResourceBudget& budget);

// The stored form of an error code (see above).
std::string stored_error_code(std::string_view code);

// One pass. `context` and `request` must outlive it; so must `deps`.
asio::awaitable<Result<TranslatePassOutcome, TranslateWorkerError>> translate_next_job(
    StageContext& context, const TranslateRunRequest& request,
    const TranslateDriverDeps& deps = {});

}  // namespace corvale::translation::stage
