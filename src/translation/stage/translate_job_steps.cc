#include "translation/stage/translate_job_steps.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "storage/awaited.h"
#include "translation/glossary/work_hints.h"
#include "translation/stage/config_digest.h"
#include "translation/stage/targets_json.h"
#include "worker/supervisor/lease_call.h"

namespace corvale::translation::stage {
namespace {

using TWE = TranslateWorkerError;

// An engine set-up that failed for a missing or broken model or runtime.
bool blocks_the_job(const TWE& error) {
  const auto* init = std::get_if<TWE::InitializationFailed>(&error.value);
  return init != nullptr && init->fault == InitFault::EngineUnusable;
}

}  // namespace

std::string stored_error_code(std::string_view raw) {
  // A child's code that is not UTF-8 is stored with its bad bytes replaced.
  const std::string code = utf8_lossy(raw);
  size_t end = 0;
  size_t chars = 0;
  while (end < code.size() && chars < kMaxCodeChars) {
    const size_t next = end + utf8_sequence(code, end);
    if (next > kMaxCodeBytes) break;
    end = next;
    ++chars;
  }
  return code.substr(0, end);
}

TranslateClaimRequest translate_claim_request(const StageContext& context,
                                              const TranslateRunRequest& request, int64_t now_ms,
                                              resources_budget::ResourceBudget& budget) {
  TranslateClaimRequest claim;
  claim.model_revision = model_revision(request.runtime.spec.revision);
  claim.targets_json = targets_json(request.targets);
  claim.lease_owner = context.lease_owner;
  claim.now_ms = std::max<int64_t>(now_ms, 0);
  claim.focus_media_id = std::max<int64_t>(budget.budget_focus(), 0);
  claim.lease_until_ms = claim.now_ms + kTranslateLeaseMs;
  const bool allowed = !budget.foreground_active() || !budget.low_memory_mode();
  claim.allow_any = allowed;
  claim.allow_wanted = allowed;
  if (request.focus_only) claim.media_id = request.only_media_id;
  return claim;
}

asio::awaitable<Result<std::optional<ClaimedTranslateJob>, storage::StorageError>>
claim_next_translate_job(storage::Storage storage, TranslateClaimRequest claim,
                         std::chrono::nanoseconds budget) {
  auto write = storage::catalogue_write(
      storage, [claim = std::move(claim)](sqlite3* db) { return claim_translate_job(db, claim); },
      budget);
  co_return co_await std::move(write);
}

asio::awaitable<CachedHints> take_work_hints(StageContext& context, const ClaimedTranslateJob& job,
                                             const Clock& clock, const HintsLoader& load) {
  std::optional<CachedHints> cached = std::move(context.hints_cache);
  context.hints_cache.reset();
  const Clock::Monotonic now = clock.monotonic();
  if (cached && cached->media_id == job.media_id && cached->target == job.target &&
      std::chrono::duration_cast<std::chrono::seconds>(now - cached->loaded_at) <
          kHintsCacheLife)
    co_return std::move(*cached);
  std::optional<WorkHints> loaded;
  if (load) {
    auto call = load(context.storage, job.media_id, job.target);
    loaded = co_await std::move(call);
  } else {
    auto call = WorkHints::load(context.storage, job.media_id, job.target,
                                [&context](std::string_view code) {
                                  context.lost_write = std::string(code);
                                });
    loaded = co_await std::move(call);
  }
  co_return CachedHints{
      .hints = loaded ? std::make_shared<WorkHints>(std::move(*loaded)) : nullptr,
      .media_id = job.media_id,
      .target = job.target,
      .loaded_at = clock.monotonic(),
  };
}

TranslateFailure translate_failure(const TranslateWorkerError& error, int64_t attempts) {
  TranslateFailure failure;
  failure.code = stored_error_code(translate_result_error_code(error));
  if (blocks_the_job(error))
    failure.kind = TranslateFailureKind::ModelBroken;
  else if (attempts >= kTranslateAttemptLimit)
    failure.kind = TranslateFailureKind::Exhausted;
  return failure;
}

jobs::FailOutcome fail_outcome(TranslateFailureKind kind) {
  switch (kind) {
    case TranslateFailureKind::ModelBroken: return jobs::FailOutcome::Blocked;
    case TranslateFailureKind::Exhausted: return jobs::FailOutcome::Failed;
    case TranslateFailureKind::Transient: break;
  }
  return jobs::FailOutcome::Queued;
}

asio::awaitable<Result<void, jobs::JobLeaseError>> fail_translate_job(
    storage::Storage storage, const ClaimedTranslateJob& job, jobs::FailOutcome outcome,
    std::string code, int64_t now_ms) {
  auto task = [storage = std::move(storage), lease = lease_of(job), outcome,
               code = std::move(code), now = std::max<int64_t>(now_ms, 0)] {
    return jobs::fail_job(storage, lease, outcome, code, now, kTranslateRetryDelayMs);
  };
  auto call = worker::lease_call(std::move(task));
  co_return co_await std::move(call);
}

}  // namespace corvale::translation::stage
