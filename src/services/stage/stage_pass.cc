#include "services/stage/stage_pass.h"

#include <utility>

namespace corvale::services {

using jobs::StageOutcome;
namespace stage_outcome = jobs::stage_outcome;

namespace {

// Runs one catalogue step of the pass (`make` starts it), again while it
// runs past its write budget, kStageOverrunTries times in all.
template <class Make>
auto with_overrun_tries(Make make) -> decltype(make()) {
  for (int tries = 1;; ++tries) {
    auto step = make();
    auto r = co_await std::move(step);
    if (r.ok() || !is_overrun(r.error()) || tries >= kStageOverrunTries) co_return std::move(r);
  }
}

// Writes a classified failure; a lost lease there is LeaseLost.
StageStep<StageOutcome> record_failure(const StagePass& pass, const jobs::JobLease& job,
                                       StageFailure failure) {
  auto write = with_overrun_tries([&] { return pass.record(job, failure); });
  auto written = co_await std::move(write);
  if (!written.ok()) {
    if (!is_lost_lease(written.error())) co_return Err{std::move(written).error()};
    co_return StageOutcome{stage_outcome::LeaseLost{job.job_id}};
  }
  co_return failure_outcome(job.job_id, std::move(failure), pass.retry_names_code);
}

}  // namespace

StageStep<StageOutcome> settle_failed_attempt(const StagePass& pass, jobs::JobLease& job,
                                              WorkerError error) {
  if (is_lost_lease(error)) {
    auto lost = pass.lease_lost(job);
    CO_TRY(co_await std::move(lost));
    pass.release();
    co_return StageOutcome{stage_outcome::LeaseLost{job.job_id}};
  }
  auto before = pass.before_record(job, error);
  CO_TRY(std::optional<StageOutcome> settled, co_await std::move(before));
  if (settled) {
    pass.release();
    co_return std::move(*settled);
  }
  StageFailure failure = pass.classify(job, error);
  // The job's own write ran past its budget: its fate is the stage's rule,
  // its reason that budget.
  if (is_overrun(error)) failure.code = std::string(kWriteBudgetCode);
  auto recorded = record_failure(pass, job, std::move(failure));
  CO_TRY(StageOutcome outcome, co_await std::move(recorded));
  pass.release();
  co_return outcome;
}

StageStep<StageOutcome> run_stage_pass(const StagePass& pass) {
  auto settle = with_overrun_tries([&] { return pass.settle_left_over(); });
  CO_TRY(co_await std::move(settle));
  auto prepare = with_overrun_tries([&] { return pass.prepare(); });
  CO_TRY(co_await std::move(prepare));
  auto claim = with_overrun_tries([&] { return pass.claim(); });
  CO_TRY(std::optional<jobs::JobLease> claimed, co_await std::move(claim));
  if (!claimed) co_return StageOutcome{stage_outcome::Idle{}};
  jobs::JobLease job = std::move(*claimed);

  if (pass.over_limit) {
    if (std::optional<StageFailure> failure = pass.over_limit(job)) {
      auto recorded = record_failure(pass, job, std::move(*failure));
      co_return co_await std::move(recorded);
    }
  }

  pass.hold(job);
  auto attempt = pass.run_attempt(job);
  auto ran = co_await std::move(attempt);
  // An attempt whose write ran past its budget failed on its own account:
  // it is recorded like any failed attempt, so that the stage goes on.
  if (!ran.ok() && !is_overrun(ran.error())) co_return Err{std::move(ran).error()};
  AttemptEnd end =
      ran.ok() ? std::move(ran).value() : AttemptEnd{AttemptFailed{std::move(ran).error()}};
  if (auto* outcome = std::get_if<StageOutcome>(&end)) {
    pass.release();
    co_return std::move(*outcome);
  }
  auto settle_failure =
      settle_failed_attempt(pass, job, std::get<AttemptFailed>(std::move(end)).error);
  co_return co_await std::move(settle_failure);
}

}  // namespace corvale::services
