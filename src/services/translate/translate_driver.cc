#include "services/translate/translate_driver.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "base/utf8.h"
#include "jobs/lease/lease_upkeep.h"
#include "storage/awaited.h"
#include "translation/glossary/work_hints.h"
#include "translation/stage/config_digest.h"
#include "translation/stage/targets_json.h"
#include "worker/supervisor/lease_call.h"

namespace corvale::translation::stage {
namespace {

using TWE = TranslateWorkerError;
using Kind = TranslatePassOutcome::Kind;
using PassResult = Result<TranslatePassOutcome, TWE>;

// The InitializationFailed codes of a missing or broken model or runtime.
bool blocks_the_job(const TWE& error) {
  const auto* init = std::get_if<TWE::InitializationFailed>(&error.value);
  if (init == nullptr) return false;
  for (std::string_view code : {"model_missing", "test_disabled", "model_integrity",
                                "runtime_missing", "invalid_model_config"}) {
    if (init->code == code) return true;
  }
  return false;
}

bool lost_lease(const TWE& error) {
  const auto* lease = std::get_if<TWE::Lease>(&error.value);
  return lease != nullptr && lease->error.is<jobs::JobLeaseError::CasMismatch>();
}

void write_line(const TranslateDriverDeps& deps, std::string_view line) {
  if (deps.log) {
    deps.log(line);
  } else {
    std::cerr << line << '\n';
  }
}

asio::awaitable<std::optional<WorkHints>> load_hints(const TranslateDriverDeps& deps,
                                                     storage::Storage storage, int64_t media_id,
                                                     std::string target) {
  if (deps.load_hints) {
    auto load = deps.load_hints(std::move(storage), media_id, std::move(target));
    co_return co_await std::move(load);
  }
  auto load = WorkHints::load(std::move(storage), media_id, std::move(target));
  co_return co_await std::move(load);
}

asio::awaitable<Result<TranslateJobOutcome, TWE>> run_job(const TranslateDriverDeps& deps,
                                                          ClaimedTranslateJob& job,
                                                          const TranslateRunRequest& request,
                                                          StageContext& context,
                                                          int64_t& stored, std::string revision,
                                                          std::shared_ptr<WorkHints> hints) {
  if (deps.run) {
    auto run = deps.run(job, request, context, stored, std::move(revision), std::move(hints));
    co_return co_await std::move(run);
  }
  auto run = run_translate_job(job, request, job.media_id, context, job.job_id, stored,
                               std::move(revision), std::move(hints), deps.run_deps);
  co_return co_await std::move(run);
}

// Records the failed run on the job.
asio::awaitable<PassResult> record_failure(const TranslateDriverDeps& deps,
                                           const StageContext& context,
                                           const ClaimedTranslateJob& job, const TWE& error) {
  write_line(deps, "translate job " + std::to_string(job.job_id) + ": " + to_string(error));
  const std::string code = stored_error_code(translate_result_error_code(error));
  jobs::FailOutcome next = jobs::FailOutcome::Queued;
  Kind kind = Kind::Requeued;
  if (blocks_the_job(error)) {
    next = jobs::FailOutcome::Blocked;
    kind = Kind::Blocked;
  } else if (job.attempts >= kTranslateAttemptLimit) {
    next = jobs::FailOutcome::Failed;
    kind = Kind::Failed;
  }
  const int64_t now = std::max<int64_t>(deps.clock->now_ms(), 0);
  auto task = [storage = context.storage, lease = lease_of(job), next, code, now] {
    return jobs::fail_job(storage, lease, next, code, now, kTranslateRetryDelayMs);
  };
  auto call = worker::lease_call(std::move(task));
  Result<void, jobs::JobLeaseError> failed = co_await std::move(call);
  if (!failed) {
    if (failed.error().is<jobs::JobLeaseError::CasMismatch>())
      co_return TranslatePassOutcome{.kind = Kind::LeaseLost, .job_id = job.job_id};
    co_return Err{TWE(TWE::Lease{std::move(failed).error()})};
  }
  co_return TranslatePassOutcome{.kind = kind, .job_id = job.job_id, .code = code};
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

asio::awaitable<Result<TranslatePassOutcome, TranslateWorkerError>> translate_next_job(
    StageContext& context, const TranslateRunRequest& request, const TranslateDriverDeps& deps) {
  const TranslateClaimRequest claim_request =
      translate_claim_request(context, request, deps.clock->now_ms(), *deps.budget);
  auto claim = storage::catalogue_write(
      context.storage,
      [claim_request](sqlite3* db) { return claim_translate_job(db, claim_request); },
      deps.claim_budget);
  auto claimed = co_await std::move(claim);
  if (!claimed) co_return Err{TWE(TWE::Storage{std::move(claimed).error()})};
  if (!*claimed) co_return TranslatePassOutcome{};
  ClaimedTranslateJob job = std::move(**claimed);

  // The hints: the cached ones while they belong to this media item and
  // target and are young enough, else loaded afresh.
  std::optional<CachedHints> cached = std::move(context.hints_cache);
  context.hints_cache.reset();
  const Clock::Monotonic now = deps.clock->monotonic();
  if (!cached || cached->media_id != job.media_id || cached->target != job.target ||
      std::chrono::duration_cast<std::chrono::seconds>(now - cached->loaded_at) >=
          kHintsCacheLife) {
    auto load = load_hints(deps, context.storage, job.media_id, job.target);
    std::optional<WorkHints> loaded = co_await std::move(load);
    cached = CachedHints{
        .hints = loaded ? std::make_shared<WorkHints>(std::move(*loaded)) : nullptr,
        .media_id = job.media_id,
        .target = job.target,
        .loaded_at = deps.clock->monotonic(),
    };
  }

  int64_t stored = 0;
  auto run = run_job(deps, job, request, context, stored, claim_request.model_revision,
                     cached->hints);
  auto ran = co_await std::move(run);
  context.hints_cache = std::move(cached);

  if (ran) {
    const TranslateJobOutcome& out = *ran;
    co_return TranslatePassOutcome{
        .kind = out.kind == TranslateJobOutcome::Kind::Done ? Kind::Done : Kind::Yielded,
        .job_id = out.job_id,
        .media_id = out.media_id,
        .stored_lines = out.stored_lines,
    };
  }
  if (lost_lease(ran.error()))
    co_return TranslatePassOutcome{.kind = Kind::LeaseLost, .job_id = job.job_id};
  auto record = record_failure(deps, context, job, ran.error());
  co_return co_await std::move(record);
}

}  // namespace corvale::translation::stage
