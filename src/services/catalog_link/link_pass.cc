#include "services/catalog_link/link_pass.h"

#include <optional>
#include <utility>

#include "services/stage/run_here.h"
#include "services/stage/stage_pass.h"

namespace corvale::services {

namespace {

// The runs a call tries again at once after a passing condition, over all
// of its jobs; past them such a run is due again in kCatalogLinkRetryMs
// and the call ends with its error, as any other failure.
constexpr int kPassingRetriesPerCall = 8;

using jobs::JobLease;
using jobs::JobLeaseError;
using jobs::StageOutcome;
namespace stage_outcome = jobs::stage_outcome;

using LinkPass = StagePassOf<JobLeaseError>;
template <class T>
using Step = LinkPass::Step<T>;
using AttemptEnd = StageAttemptEnd<JobLeaseError>;
using AttemptFailed = StageAttemptFailed<JobLeaseError>;

template <class T>
Step<T> ready(Result<T, JobLeaseError> value) {
  co_return value;
}

// What the runner needs to know of the stage's error.
StageErrorKind error_kind(const JobLeaseError& error) {
  if (error.is<JobLeaseError::CasMismatch>()) return StageErrorKind::LeaseLost;
  const auto* stored = error.get_if<JobLeaseError::Storage>();
  if (stored != nullptr && stored->error.is<storage::DeadlineExceeded>())
    return StageErrorKind::Overrun;
  return StageErrorKind::Other;
}

// The storage error of a failed run: every failed attempt of the pass is one
// (run_attempt).
const storage::StorageError& run_error(const JobLeaseError& error) {
  return error.get_if<JobLeaseError::Storage>()->error;
}

// The run of a claimed job. A storage that shut down ends the pass with the
// job left as it is; any other failure is the attempt's, to be recorded.
Result<AttemptEnd, JobLeaseError> run_attempt(const storage::Storage& storage, JobLease& job) {
  auto run = jobs::reconcile_pending(storage, job);
  if (run.ok()) {
    if (*run == jobs::LinkRunEnd::kLeaseLost)
      return AttemptEnd{StageOutcome{stage_outcome::LeaseLost{job.job_id}}};
    return AttemptEnd{StageOutcome{stage_outcome::Completed{job.job_id}}};
  }
  storage::StorageError error = std::move(run).error();
  if (error.is<storage::Closed>()) return Err{JobLeaseError{JobLeaseError::Storage{std::move(error)}}};
  return AttemptEnd{AttemptFailed{JobLeaseError{JobLeaseError::Storage{std::move(error)}}}};
}

// What one pass shares: the failed run's error, with which the stage ends
// once the failure is recorded.
struct LinkState {
  const storage::Storage& storage;
  std::string_view owner;
  std::string_view digest;
  std::optional<storage::StorageError> failed_run;
  // A run that met a passing condition is queued due at once and claimed
  // again by the same call while this is set.
  bool retry_now = false;
};

LinkPass link_pass(LinkState& st) {
  LinkPass pass;
  // Nothing is settled, prepared or held between passes: a storage that
  // shut down leaves its job for a later claim.
  pass.claim = [&st] { return ready(jobs::claim_catalog_link_job(st.storage, st.owner, st.digest)); };
  pass.run_attempt = [&st](JobLease& job) { return ready(run_attempt(st.storage, job)); };
  pass.before_record = [&st](JobLease&, const JobLeaseError& error) {
    st.failed_run = run_error(error);
    return ready(Result<std::optional<StageOutcome>, JobLeaseError>{std::nullopt});
  };
  pass.classify = [](const JobLease&, const JobLeaseError& error) {
    return StageFailure{std::string(jobs::kCatalogLinkConflict),
                        jobs::catalog_link_fail_outcome(run_error(error))};
  };
  pass.record = [&st](const JobLease& job, const StageFailure& failure) {
    return ready(jobs::fail_catalog_link_job(st.storage, job, failure.outcome,
                                             st.retry_now ? 0 : jobs::kCatalogLinkRetryMs));
  };
  pass.error_kind = error_kind;
  // A claim or record past its budget is made once; a run past its budget
  // is the stage's own conflict.
  pass.overrun_tries = 1;
  pass.overrun_code.reset();
  return pass;
}

}  // namespace

Result<jobs::LinkStageEnd, JobLeaseError> run_catalog_link_stage(const storage::Storage& storage,
                                                                 std::string_view owner,
                                                                 std::string_view config_digest) {
  // Runs that met a passing condition (a write over its budget, a read
  // checkout time-out) and go on at once in this call: nothing else may
  // call the stage again soon (the OCR stage calls it only around its own
  // jobs), and the run resumes after its last finished page.
  int passing_left = kPassingRetriesPerCall;
  for (;;) {
    LinkState st{storage, owner, config_digest, std::nullopt, passing_left > 0};
    const LinkPass pass = link_pass(st);
    // No hook waits on a runtime: the pass runs on the calling thread.
    StageOutcome outcome = TRY(run_here(run_stage_pass(pass)));
    if (std::holds_alternative<stage_outcome::Idle>(outcome)) return jobs::LinkStageEnd::kIdle;
    if (std::holds_alternative<stage_outcome::LeaseLost>(outcome))
      return jobs::LinkStageEnd::kLeaseLost;
    if (std::holds_alternative<stage_outcome::Completed>(outcome)) continue;
    // The failed run is recorded. A passing condition is tried again at
    // once while retries are left; anything else ends the stage with its
    // error.
    if (st.retry_now &&
        jobs::catalog_link_fail_outcome(*st.failed_run) == jobs::FailOutcome::Queued) {
      --passing_left;
      continue;
    }
    return Err{JobLeaseError{JobLeaseError::Storage{std::move(*st.failed_run)}}};
  }
}

}  // namespace corvale::services
