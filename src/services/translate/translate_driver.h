// The translation driver: one pass of translation work on the stage runner
// (services/stage/stage_pass.h). The steps are the translation stage's
// (translation/stage/translate_job_steps.h, translate_run.h); this
// assembles them. The runner's claim takes the next translate job
// (claim_next_translate_job, 50 ms) for translate_claim_request; its attempt
// takes the job's work hints (take_work_hints) and hands the job to the
// runner (run_translate_job); a failed run goes to the log ("translate job
// <id>: <text>"), is classified by translate_failure and recorded by
// fail_translate_job: its code, the next state and a retry 5 s later.
//
//   auto pass = translate_next_job(ctx, request);
//   Result<TranslatePassOutcome, TranslateWorkerError> got = co_await std::move(pass);
//
// Errors: the claim's StorageError (nothing leased) as Storage; a failure
// that could not be recorded as Lease. A lease lost during the run or before
// the failure is recorded is the LeaseLost outcome, not an error. Nothing is
// held between passes (a pass that ends with an error leaves its job to the
// lease's expiry) and no step is made again after it ran past its budget.
#pragma once  // Map: docs/architecture.md#services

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
#include "translation/stage/translate_job_steps.h"
#include "translation/stage/translate_run.h"
#include "translation/worker_client/translate_worker_error.h"

namespace corvale::services::translate {

// The translation stage's steps and records (translation/stage/) and the
// translation pipeline's (translation/), which this stage is made of, named
// here without their prefix.
using namespace ::corvale::translation;
using namespace ::corvale::translation::stage;

struct TranslatePassOutcome {
  enum class Kind { Idle, Done, Yielded, Requeued, Failed, Blocked, LeaseLost };
  Kind kind = Kind::Idle;
  int64_t job_id = 0;
  int64_t media_id = 0;      // Done and Yielded
  int64_t stored_lines = 0;  // Done and Yielded
  std::string code{};        // Requeued, Failed and Blocked
  friend bool operator==(const TranslatePassOutcome&, const TranslatePassOutcome&) = default;
};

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

// One pass. `context` and `request` must outlive it; so must `deps`.
asio::awaitable<Result<TranslatePassOutcome, TranslateWorkerError>> translate_next_job(
    StageContext& context, const TranslateRunRequest& request,
    const TranslateDriverDeps& deps = {});

}  // namespace corvale::services::translate
