/*
 * Runs one pass of a background stage through the hooks in StagePass: settle leftovers, prepare,
 * claim, attempt, then settle a failure if there was one. An attempt that ends with an outcome is
 * released and returned as it is; one that ends with an error goes through settle_failed_attempt.
 * Hook errors leave the pass early through CO_TRY. The pass and the job are held by reference in
 * the nested coroutines, so they must outlive each await.
 */
#include "worker/supervisor/stage_pass.h"

#include <utility>

namespace corvale::worker {

using jobs::StageOutcome;
namespace stage_outcome = jobs::stage_outcome;

namespace {

// Writes a classified failure; a lost lease there is LeaseLost.
StageStep<StageOutcome> record_failure(const StagePass& pass, const jobs::JobLease& job,
                                       StageFailure failure) {
  // `failure` is handed over without a move because its code is still needed for the outcome once
  // the write has succeeded.
  auto write = pass.record(job, failure);
  auto written = co_await std::move(write);
  if (!written.ok()) {
    // Only a lost lease becomes an outcome here; any other write error goes up to the caller.
    if (!is_lost_lease(written.error())) co_return Err{std::move(written).error()};
    co_return StageOutcome{stage_outcome::LeaseLost{job.job_id}};
  }
  co_return failure_outcome(job.job_id, std::move(failure), pass.retry_names_code);
}

}  // namespace

StageOutcome failure_outcome(int64_t job_id, StageFailure failure, bool retry_names_code) {
  switch (failure.outcome) {
    case jobs::FailOutcome::Queued:
      if (retry_names_code) return stage_outcome::Retry{job_id, std::move(failure.code)};
      return stage_outcome::Retry{job_id};
    case jobs::FailOutcome::Failed: return stage_outcome::Failed{job_id, std::move(failure.code)};
    case jobs::FailOutcome::Blocked: break;
  }
  return stage_outcome::Blocked{job_id, std::move(failure.code)};
}

bool is_lost_lease(const WorkerError& error) {
  const auto* job = std::get_if<worker_error::Job>(&error);
  return job != nullptr && job->error.is<jobs::JobLeaseError::CasMismatch>();
}

StageStep<StageOutcome> settle_failed_attempt(const StagePass& pass, jobs::JobLease& job,
                                              WorkerError error) {
  // Tested first, so that neither classify nor record runs for a job whose lease is gone.
  if (is_lost_lease(error)) {
    auto lost = pass.lease_lost(job);
    CO_TRY(co_await std::move(lost));
    pass.release();
    co_return StageOutcome{stage_outcome::LeaseLost{job.job_id}};
  }
  // This hook may settle the job itself; a value from it skips both classify and record.
  auto before = pass.before_record(job, error);
  CO_TRY(std::optional<StageOutcome> settled, co_await std::move(before));
  if (settled) {
    pass.release();
    co_return std::move(*settled);
  }
  auto recorded = record_failure(pass, job, pass.classify(job, error));
  CO_TRY(StageOutcome outcome, co_await std::move(recorded));
  // Reached only once the failure is written or the lease is found lost; another error from record
  // returns before it.
  pass.release();
  co_return outcome;
}

StageStep<StageOutcome> run_stage_pass(const StagePass& pass) {
  auto settle = pass.settle_left_over();
  CO_TRY(co_await std::move(settle));
  auto prepare = pass.prepare();
  CO_TRY(co_await std::move(prepare));
  auto claim = pass.claim();
  CO_TRY(std::optional<jobs::JobLease> claimed, co_await std::move(claim));
  if (!claimed) co_return StageOutcome{stage_outcome::Idle{}};
  jobs::JobLease job = std::move(*claimed);

  // This hook is optional. It runs before hold(), which is why this path records the failure
  // without calling release().
  if (pass.over_limit) {
    if (std::optional<StageFailure> failure = pass.over_limit(job)) {
      auto recorded = record_failure(pass, job, std::move(*failure));
      co_return co_await std::move(recorded);
    }
  }

  // Comes before the attempt starts; the paths that return an outcome from here on call release()
  // first.
  pass.hold(job);
  auto attempt = pass.run_attempt(job);
  CO_TRY(AttemptEnd end, co_await std::move(attempt));
  if (auto* outcome = std::get_if<StageOutcome>(&end)) {
    pass.release();
    co_return std::move(*outcome);
  }
  auto settle_failure =
      settle_failed_attempt(pass, job, std::get<AttemptFailed>(std::move(end)).error);
  co_return co_await std::move(settle_failure);
}

}  // namespace corvale::worker
