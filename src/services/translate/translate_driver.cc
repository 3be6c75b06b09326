/*
 * Carries one translate job from claim to final outcome by filling the stage runner's hooks with
 * the translation steps. translate_next_job keeps a TranslatePass in its coroutine frame and the
 * hooks share it by reference: claim stores the job and the model revision, run_attempt uses them
 * and leaves the run's outcome, and pass_outcome joins that outcome with the runner's. The order
 * matters, because the hooks after claim read p.job without checking it. Failures travel as
 * TranslateWorkerError, and error_kind tells the runner which of them mean a lost lease or an
 * overrun.
 */
#include "services/translate/translate_driver.h"

#include <iostream>
#include <utility>

#include "jobs/stage/stage_outcome.h"
#include "translation/glossary/work_hints.h"
#include "translation/stage/translate_job_steps.h"
#include "services/stage/stage_pass.h"

namespace corvale::services::translate {
namespace {

using TWE = TranslateWorkerError;
using Kind = TranslatePassOutcome::Kind;
using jobs::StageOutcome;
using services::StageErrorKind;
using services::StageFailure;
namespace stage_outcome = jobs::stage_outcome;

template <class T>
using Step = services::StageStep<T, TWE>;
using AttemptEnd = services::StageAttemptEnd<TWE>;
using AttemptFailed = services::StageAttemptFailed<TWE>;
using Ok = Result<void, TWE>;

// What the hooks of one pass share: the claimed job as the stage knows it
// and the run's own outcome.
struct TranslatePass {
  StageContext& context;
  const TranslateRunRequest& request;
  const TranslateDriverDeps& deps;
  std::string model_revision;
  // Empty until claim has leased a job.
  std::optional<ClaimedTranslateJob> job;
  // Set when a run ends without an error; stays empty when nothing was claimed or the run failed.
  std::optional<TranslateJobOutcome> ran;
};

bool past_budget(const storage::StorageError& error) {
  return error.is<storage::DeadlineExceeded>();
}

// The kind of this stage's error, as the runner reads it.
StageErrorKind error_kind(const TWE& error) {
  // An overrun can arrive in two wrappings: a DeadlineExceeded directly under Storage, or one
  // level deeper as the Storage case of a Lease error. Both give Overrun. A CasMismatch under
  // Lease gives LeaseLost, and whatever else is left, such as a Storage error that is not a
  // deadline, falls through to Other.
  if (const auto* lease = std::get_if<TWE::Lease>(&error.value)) {
    if (lease->error.is<jobs::JobLeaseError::CasMismatch>()) return StageErrorKind::LeaseLost;
    const auto* stored = lease->error.get_if<jobs::JobLeaseError::Storage>();
    if (stored != nullptr && past_budget(stored->error)) return StageErrorKind::Overrun;
  } else if (const auto* stored = std::get_if<TWE::Storage>(&error.value)) {
    if (past_budget(stored->error)) return StageErrorKind::Overrun;
  }
  return StageErrorKind::Other;
}

void write_line(const TranslateDriverDeps& deps, std::string_view line) {
  if (deps.log) {
    deps.log(line);
  } else {
    std::cerr << line << '\n';
  }
}

Step<std::optional<jobs::JobLease>> claim(TranslatePass& p) {
  TranslateClaimRequest request =
      translate_claim_request(p.context, p.request, p.deps.clock->now_ms(), *p.deps.budget);
  // Copied out before the request is moved into the claim, since the run needs the same revision
  // later.
  p.model_revision = request.model_revision;
  auto step = claim_next_translate_job(p.context.storage, std::move(request), p.deps.claim_budget);
  auto claimed = co_await std::move(step);
  if (!claimed) co_return Err{TWE(TWE::Storage{std::move(claimed).error()})};
  // No job to claim is a success with an empty lease, and p.job stays empty.
  if (!*claimed) co_return std::optional<jobs::JobLease>{};
  // The job is stored first and the lease then derived from the stored copy. The runner sees only
  // the lease; the other hooks read the full claim from p.job.
  p.job = std::move(**claimed);
  co_return std::optional<jobs::JobLease>{lease_of(*p.job)};
}

// `stored` refers to a variable in run_attempt's frame, so that frame has to stay alive until this
// run has been awaited. A replaced runner gets the same count, revision and hints as
// run_translate_job.
asio::awaitable<Result<TranslateJobOutcome, TWE>> run_job(TranslatePass& p,
                                                          std::shared_ptr<WorkHints> hints,
                                                          int64_t& stored) {
  ClaimedTranslateJob& job = *p.job;
  if (p.deps.run) {
    auto run = p.deps.run(job, p.request, p.context, stored, p.model_revision, std::move(hints));
    co_return co_await std::move(run);
  }
  auto run = run_translate_job(job, p.request, job.media_id, p.context, job.job_id, stored,
                               p.model_revision, std::move(hints), p.deps.run_deps);
  co_return co_await std::move(run);
}

Step<AttemptEnd> run_attempt(TranslatePass& p) {
  auto take = take_work_hints(p.context, *p.job, *p.deps.clock, p.deps.load_hints);
  CachedHints hints = co_await std::move(take);
  int64_t stored = 0;
  auto run = run_job(p, hints.hints, stored);
  auto ran = co_await std::move(run);
  // Put back before the result is checked, so a failed run leaves its hints in the context as
  // well.
  p.context.hints_cache = std::move(hints);
  if (!ran) co_return AttemptEnd{AttemptFailed{std::move(ran).error()}};
  // pass_outcome dereferences p.ran for Completed and Yielded, so it must be set before either is
  // returned.
  p.ran = *ran;
  const auto count = static_cast<uint64_t>(ran->stored_lines);
  // Done alone counts as Completed; any other kind of successful run is reported as Yielded. A
  // Done run of job 7 with 12 stored lines becomes Completed{7, 12}.
  if (ran->kind == TranslateJobOutcome::Kind::Done)
    co_return AttemptEnd{StageOutcome{stage_outcome::Completed{ran->job_id, count}}};
  co_return AttemptEnd{StageOutcome{stage_outcome::Yielded{ran->job_id, count}}};
}

// The failure goes to the log before it is recorded.
Step<std::optional<StageOutcome>> before_record(TranslatePass& p, const TWE& error) {
  write_line(p.deps, "translate job " + std::to_string(p.job->job_id) + ": " + to_string(error));
  co_return std::optional<StageOutcome>{};
}

// A write that fails comes back wrapped as Lease, the form error_kind looks into, so a CasMismatch
// met while recording is read as a lost lease.
Step<void> record(TranslatePass& p, const StageFailure& failure) {
  auto fail = fail_translate_job(p.context.storage, *p.job, failure.outcome, failure.code,
                                 p.deps.clock->now_ms());
  auto failed = co_await std::move(fail);
  if (!failed) co_return Err{TWE(TWE::Lease{std::move(failed).error()})};
  co_return Ok{};
}

// Each hook captures p by reference, so p must outlive the returned pass. The lambdas are plain
// functions that hand p on to named coroutines, whose frames then keep the reference themselves
// instead of relying on the lambda's captures.
services::StagePassOf<TWE> translate_stage(TranslatePass& p) {
  services::StagePassOf<TWE> pass;
  // Nothing to settle or prepare: job creation is the stage task's, before
  // the budget wait.
  pass.claim = [&p] { return claim(p); };
  // Nothing is held between passes or tidied after a lost lease: a pass
  // that ends with an error leaves its job to the lease's expiry.
  pass.run_attempt = [&p](jobs::JobLease&) { return run_attempt(p); };
  pass.before_record = [&p](jobs::JobLease&, const TWE& error) {
    return before_record(p, error);
  };
  pass.classify = [&p](const jobs::JobLease&, const TWE& error) {
    // The attempt count comes from the full claim in p.job, not from the lease passed in.
    TranslateFailure failure = translate_failure(error, p.job->attempts);
    return StageFailure{std::move(failure.code), fail_outcome(failure.kind)};
  };
  pass.record = [&p](const jobs::JobLease&, const StageFailure& failure) {
    return record(p, failure);
  };
  pass.retry_names_code = true;
  pass.error_kind = error_kind;
  // A step past its budget is made again by the next pass, not this one,
  // and a failed job keeps the code of its own failure.
  pass.overrun_tries = 1;
  pass.overrun_code.reset();
  return pass;
}

TranslatePassOutcome pass_outcome(const TranslatePass& p, const StageOutcome& outcome) {
  return std::visit(
      [&p](const auto& o) -> TranslatePassOutcome {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, stage_outcome::Idle>) {
          return TranslatePassOutcome{};
        } else if constexpr (std::is_same_v<O, stage_outcome::Completed> ||
                             std::is_same_v<O, stage_outcome::Yielded>) {
          // media_id is known only to the run, so these two outcomes are filled from p.ran; the
          // remaining kinds leave media_id and stored_lines at 0.
          return TranslatePassOutcome{
              .kind = std::is_same_v<O, stage_outcome::Completed> ? Kind::Done : Kind::Yielded,
              .job_id = p.ran->job_id,
              .media_id = p.ran->media_id,
              .stored_lines = p.ran->stored_lines,
          };
        } else if constexpr (std::is_same_v<O, stage_outcome::Retry>) {
          // A retry's code is optional; without one the outcome carries an empty text.
          return TranslatePassOutcome{
              .kind = Kind::Requeued, .job_id = o.job_id, .code = o.code.value_or("")};
        } else if constexpr (std::is_same_v<O, stage_outcome::Failed>) {
          return TranslatePassOutcome{.kind = Kind::Failed, .job_id = o.job_id, .code = o.code};
        } else if constexpr (std::is_same_v<O, stage_outcome::Blocked>) {
          return TranslatePassOutcome{.kind = Kind::Blocked, .job_id = o.job_id, .code = o.code};
        } else {
          // Catches whatever alternative is not named above, so a new StageOutcome alternative
          // with a job_id would also compile and be reported as LeaseLost.
          return TranslatePassOutcome{.kind = Kind::LeaseLost, .job_id = o.job_id};
        }
      },
      outcome);
}

}  // namespace

asio::awaitable<Result<TranslatePassOutcome, TranslateWorkerError>> translate_next_job(
    StageContext& context, const TranslateRunRequest& request, const TranslateDriverDeps& deps) {
  TranslatePass p{.context = context,
                  .request = request,
                  .deps = deps,
                  .model_revision = {},
                  .job = std::nullopt,
                  .ran = std::nullopt};
  const services::StagePassOf<TWE> pass = translate_stage(p);
  auto run = services::run_stage_pass(pass);
  auto ran = co_await std::move(run);
  if (!ran) co_return Err{std::move(ran).error()};
  co_return pass_outcome(p, *ran);
}

}  // namespace corvale::services::translate
