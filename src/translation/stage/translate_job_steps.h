// The steps of one translate job that the translation stage's pass
// (services/translate/translate_driver.h) strings together: the claim
// request and the claim, the job's work hints with their cache, the failure
// rule and the failure record.
//
//   translate_claim_request(context, request, now_ms, budget): the claim of
//     a pass at `now_ms`: the request's model revision and targets, the
//     context's lease owner, the budget's focus media, a 60 s lease, any
//     ready job unless a foreground hold meets low-memory mode, and only
//     the request's media item when it asks for the focus only;
//   claim_next_translate_job(storage, claim, budget): claim_translate_job in
//     one write with `budget` (the pass gives 50 ms);
//   take_work_hints(context, job, clock, load): the hints of the job's media
//     item and target: the context's cached ones while they belong to them
//     and were loaded less than 120 s ago, else loaded afresh (none when
//     the load gives none). The cache is taken out of the context; the
//     caller puts the answer back once the job has run. A speech level the
//     load could not store is noted in the context's lost_write;
//   translate_failure(error, attempts): the failure rule. An
//     InitializationFailed of a missing or broken model or runtime blocks
//     the job; a job on its third attempt (or later) fails; any other is
//     queued again. The code is the error's code cut to 120 characters and
//     to 128 bytes on a character boundary (the job store takes no longer
//     code), a child's code that is not UTF-8 with its bad bytes replaced;
//   fail_translate_job(storage, job, outcome, code, now_ms): fail_job with
//     the outcome and the stored code, a retry 5 s later (now below 0 counts
//     as 0), on the blocking pool.
#pragma once  // Map: docs/architecture.md#translation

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
#include "jobs/lease/job_lease.h"
#include "jobs/lease/lease_upkeep.h"
#include "resources_budget/budget.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "translation/stage/stage_state.h"
#include "translation/stage/translate_claim.h"
#include "translation/stage/translate_run.h"
#include "translation/worker_client/translate_worker_error.h"

namespace corvale::translation::stage {

// Cached hints are reused while younger than this (in whole seconds).
inline constexpr std::chrono::seconds kHintsCacheLife{120};
// A failed job is due again this long after its failure.
inline constexpr int64_t kTranslateRetryDelayMs = 5'000;
// The stored code: at most this many characters and kMaxCodeBytes bytes.
inline constexpr size_t kMaxCodeChars = 120;
inline constexpr size_t kMaxCodeBytes = 128;

using HintsLoader = std::function<asio::awaitable<std::optional<WorkHints>>(
    storage::Storage storage, int64_t media_id, std::string target)>;

// What the failure rule makes of a failed job.
enum class TranslateFailureKind : uint8_t {
  ModelBroken,  // a missing or broken model or runtime: the job is blocked
  Exhausted,    // the job's last attempt: failed for good
  Transient,    // queued again
};

struct TranslateFailure {
  TranslateFailureKind kind = TranslateFailureKind::Transient;
  std::string code;  // as stored
};

TranslateClaimRequest translate_claim_request(const StageContext& context,
                                              const TranslateRunRequest& request, int64_t now_ms,
                                              resources_budget::ResourceBudget& budget);

asio::awaitable<Result<std::optional<ClaimedTranslateJob>, storage::StorageError>>
claim_next_translate_job(storage::Storage storage, TranslateClaimRequest claim,
                         std::chrono::nanoseconds budget);

// `load` none: WorkHints::load.
asio::awaitable<CachedHints> take_work_hints(StageContext& context, const ClaimedTranslateJob& job,
                                             const Clock& clock, const HintsLoader& load);

// The stored form of an error code (see above).
std::string stored_error_code(std::string_view code);

TranslateFailure translate_failure(const TranslateWorkerError& error, int64_t attempts);

// The job state a failure kind writes.
jobs::FailOutcome fail_outcome(TranslateFailureKind kind);

asio::awaitable<Result<void, jobs::JobLeaseError>> fail_translate_job(
    storage::Storage storage, const ClaimedTranslateJob& job, jobs::FailOutcome outcome,
    std::string code, int64_t now_ms);

}  // namespace corvale::translation::stage
