/*
 * Maps written failures to stage outcomes and sorts worker errors into the kinds the stage runner
 * tells apart. The tests look inside the Job alternative; an error of another alternative, such as
 * Timeout, ends up as Other.
 */
#include "worker/supervisor/stage_hooks.h"

#include <utility>

namespace corvale::worker {

namespace stage_outcome = jobs::stage_outcome;
using jobs::StageOutcome;

StageOutcome failure_outcome(int64_t job_id, StageFailure failure, bool retry_names_code) {
  switch (failure.outcome) {
    case jobs::FailOutcome::Queued:
      if (retry_names_code) return stage_outcome::Retry{job_id, std::move(failure.code)};
      return stage_outcome::Retry{job_id};
    case jobs::FailOutcome::Failed: return stage_outcome::Failed{job_id, std::move(failure.code)};
    // Leaves the switch for the final return, the only outcome that carries `fault`.
    case jobs::FailOutcome::Blocked: break;
  }
  return stage_outcome::Blocked{job_id, std::move(failure.code), failure.fault};
}

// Three layers must match: Job, then its Storage error, then DeadlineExceeded. A worker Timeout is
// therefore not an overrun, although both concern elapsed time.
bool is_overrun(const WorkerError& error) {
  const auto* job = std::get_if<worker_error::Job>(&error);
  if (job == nullptr) return false;
  const auto* stored = job->error.get_if<jobs::JobLeaseError::Storage>();
  return stored != nullptr && stored->error.is<storage::DeadlineExceeded>();
}

bool is_lost_lease(const WorkerError& error) {
  const auto* job = std::get_if<worker_error::Job>(&error);
  return job != nullptr && job->error.is<jobs::JobLeaseError::CasMismatch>();
}

StageErrorKind stage_error_kind(const WorkerError& error) {
  if (is_overrun(error)) return StageErrorKind::Overrun;
  if (is_lost_lease(error)) return StageErrorKind::LeaseLost;
  return StageErrorKind::Other;
}

}  // namespace corvale::worker
