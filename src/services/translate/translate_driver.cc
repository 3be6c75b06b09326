#include "services/translate/translate_driver.h"

#include <iostream>
#include <utility>

#include "jobs/stage/stage_outcome.h"
#include "translation/glossary/work_hints.h"
#include "translation/stage/translate_job_steps.h"
#include "services/stage/stage_pass.h"

namespace corvale::translation::stage {
namespace {

using TWE = TranslateWorkerError;
using Kind = TranslatePassOutcome::Kind;
using PassResult = Result<TranslatePassOutcome, TWE>;
using jobs::StageOutcome;
using worker::AttemptEnd;
using worker::AttemptFailed;
using worker::StageFailure;
using worker::StageStep;
using worker::WorkerError;
namespace stage_outcome = jobs::stage_outcome;

// What the hooks of one pass share: the claimed job as the stage knows it,
// the run's own outcome, and the stage's error, for which the runner
// carries a stand-in (stage_error).
struct TranslatePass {
  StageContext& context;
  const TranslateRunRequest& request;
  const TranslateDriverDeps& deps;
  std::string model_revision;
  std::optional<ClaimedTranslateJob> job;
  std::optional<TranslateJobOutcome> ran;
  std::optional<TWE> error;
};

bool lost_lease(const TWE& error) {
  const auto* lease = std::get_if<TWE::Lease>(&error.value);
  return lease != nullptr && lease->error.is<jobs::JobLeaseError::CasMismatch>();
}

// The runner's error for an error of this stage, which stays with the pass:
// a lost lease is the runner's own; any other is neither a lost lease nor a
// write past its budget, so the runner makes no step again and keeps the
// stage's code.
WorkerError stage_error(TranslatePass& p, TWE error) {
  WorkerError carried = lost_lease(error)
                            ? worker::to_worker_error(jobs::JobLeaseError::CasMismatch{})
                            : worker::protocol_error(to_string(error));
  p.error = std::move(error);
  return carried;
}

void write_line(const TranslateDriverDeps& deps, std::string_view line) {
  if (deps.log) {
    deps.log(line);
  } else {
    std::cerr << line << '\n';
  }
}

StageStep<void> nothing_to_do() { co_return Result<void, WorkerError>{}; }

StageStep<std::optional<jobs::JobLease>> claim(TranslatePass& p) {
  TranslateClaimRequest request =
      translate_claim_request(p.context, p.request, p.deps.clock->now_ms(), *p.deps.budget);
  p.model_revision = request.model_revision;
  auto step = claim_next_translate_job(p.context.storage, std::move(request), p.deps.claim_budget);
  auto claimed = co_await std::move(step);
  if (!claimed) co_return Err{stage_error(p, TWE::Storage{std::move(claimed).error()})};
  if (!*claimed) co_return std::optional<jobs::JobLease>{};
  p.job = std::move(**claimed);
  co_return std::optional<jobs::JobLease>{lease_of(*p.job)};
}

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

StageStep<AttemptEnd> run_attempt(TranslatePass& p) {
  auto take = take_work_hints(p.context, *p.job, *p.deps.clock, p.deps.load_hints);
  CachedHints hints = co_await std::move(take);
  int64_t stored = 0;
  auto run = run_job(p, hints.hints, stored);
  auto ran = co_await std::move(run);
  p.context.hints_cache = std::move(hints);
  if (!ran) co_return AttemptEnd{AttemptFailed{stage_error(p, std::move(ran).error())}};
  p.ran = *ran;
  const auto count = static_cast<uint64_t>(ran->stored_lines);
  if (ran->kind == TranslateJobOutcome::Kind::Done)
    co_return AttemptEnd{StageOutcome{stage_outcome::Completed{ran->job_id, count}}};
  co_return AttemptEnd{StageOutcome{stage_outcome::Yielded{ran->job_id, count}}};
}

StageStep<void> lease_lost() { co_return Result<void, WorkerError>{}; }

// The failure goes to the log before it is recorded.
StageStep<std::optional<StageOutcome>> before_record(TranslatePass& p) {
  write_line(p.deps, "translate job " + std::to_string(p.job->job_id) + ": " + to_string(*p.error));
  co_return std::optional<StageOutcome>{};
}

StageStep<void> record(TranslatePass& p, const StageFailure& failure) {
  auto fail = fail_translate_job(p.context.storage, *p.job, failure.outcome, failure.code,
                                 p.deps.clock->now_ms());
  auto failed = co_await std::move(fail);
  if (!failed) co_return Err{stage_error(p, TWE::Lease{std::move(failed).error()})};
  co_return Result<void, WorkerError>{};
}

services::StagePass translate_stage(TranslatePass& p) {
  services::StagePass pass;
  // Job creation is the stage task's, before the budget wait.
  pass.settle_left_over = [] { return nothing_to_do(); };
  pass.prepare = [] { return nothing_to_do(); };
  pass.claim = [&p] { return claim(p); };
  // A pass that ends with an error leaves its job to the lease's expiry.
  pass.hold = [](const jobs::JobLease&) {};
  pass.release = [] {};
  pass.run_attempt = [&p](jobs::JobLease&) { return run_attempt(p); };
  pass.lease_lost = [](const jobs::JobLease&) { return lease_lost(); };
  pass.before_record = [&p](jobs::JobLease&, const WorkerError&) { return before_record(p); };
  pass.classify = [&p](const jobs::JobLease&, const WorkerError&) {
    TranslateFailure failure = translate_failure(*p.error, p.job->attempts);
    return StageFailure{std::move(failure.code), fail_outcome(failure.kind)};
  };
  pass.record = [&p](const jobs::JobLease&, const StageFailure& failure) {
    return record(p, failure);
  };
  pass.retry_names_code = true;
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
          return TranslatePassOutcome{
              .kind = std::is_same_v<O, stage_outcome::Completed> ? Kind::Done : Kind::Yielded,
              .job_id = p.ran->job_id,
              .media_id = p.ran->media_id,
              .stored_lines = p.ran->stored_lines,
          };
        } else if constexpr (std::is_same_v<O, stage_outcome::Retry>) {
          return TranslatePassOutcome{
              .kind = Kind::Requeued, .job_id = o.job_id, .code = o.code.value_or("")};
        } else if constexpr (std::is_same_v<O, stage_outcome::Failed>) {
          return TranslatePassOutcome{.kind = Kind::Failed, .job_id = o.job_id, .code = o.code};
        } else if constexpr (std::is_same_v<O, stage_outcome::Blocked>) {
          return TranslatePassOutcome{.kind = Kind::Blocked, .job_id = o.job_id, .code = o.code};
        } else {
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
                  .ran = std::nullopt,
                  .error = std::nullopt};
  const services::StagePass pass = translate_stage(p);
  auto run = services::run_stage_pass(pass);
  auto ran = co_await std::move(run);
  if (!ran) {
    if (p.error) co_return Err{std::move(*p.error)};
    co_return Err{TWE(TWE::Worker{std::move(ran).error()})};
  }
  co_return pass_outcome(p, *ran);
}

}  // namespace corvale::translation::stage
