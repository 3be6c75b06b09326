// The loop every background job stage runs for one pass: settle what an
// earlier pass left, prepare and enqueue, claim one job, run its attempt
// (the stage's own worker exchange, heartbeats and commit), and on a failed
// attempt classify the failure and record it. A stage describes itself with
// a StagePass of hooks; its back-off, attempt, time-out and yield rules and
// its texts live in those hooks. Only claim, run_attempt, classify and
// record are needed: a hook left empty is a step where the stage does
// nothing (below, "when the stage has the hook").
//
// A pass fails with the stage's own failure type: StagePassOf<E> is the pass
// of a stage whose hooks fail with E, and the runner reads of a failure only
// its kind (error_kind: Overrun, LeaseLost or Other; for WorkerError,
// worker::stage_error_kind unless the stage sets its own). StagePass is the
// pass of the stages that drive workers, whose failure is WorkerError.
//
// run_stage_pass(pass), in order:
//   1. settle_left_over(), when the stage has the hook: the job an earlier
//      pass left held; its error ends the pass;
//   2. prepare(), when the stage has the hook: the stage's preparation and
//      enqueue; its error ends the pass;
//   3. claim(): its error ends the pass; no job is Idle;
//   4. over_limit(job), when the stage has the hook: a failure it returns is
//      recorded at once (step 7), the job never held and never attempted;
//   5. hold(job), when the stage has the hook: the job is held (for step 1
//      of a later pass) until the pass settles it;
//   6. run_attempt(job): its error ends the pass with the job still held.
//      An outcome is the pass's (the attempt settled the job itself): the
//      job is released. A failed attempt goes on to step 7 with its error:
//        a lost lease (the LeaseLost kind): lease_lost(job) when the
//          stage has it, then LeaseLost; its error ends the pass, the job
//          still held;
//        otherwise before_record(job, error) when the stage has it: an
//          outcome it returns is the pass's; then classify(job, error)
//          gives the code and the job's fate, and record(job, failure)
//          writes it;
//   7. record's error ends the pass with the job still held, except a lost
//      lease: LeaseLost. Written: Retry (carrying the code when the stage
//      sets retry_names_code), Failed or Blocked with the code, by the fate.
// Every outcome of steps 6 and 7 releases the job (release(), when the
// stage has it); an error of the pass leaves it held, so that the next pass
// settles it.
//
// Budget overruns (the Overrun kind; for WorkerError a Job error whose
// storage error is DeadlineExceeded) never end the pass by themselves:
// settle_left_over, prepare, claim and record are made again while they
// overrun, overrun_tries times in all (kStageOverrunTries unless the stage
// sets fewer); an attempt that ends in an overrun (its own commit ran past
// its budget) is a failed attempt, classified as any other but recorded
// with the code overrun_code (kWriteBudgetCode unless the stage keeps its
// classified code by setting none).
//
// settle_failed_attempt(pass, job, error) is step 6's failure road and step
// 7 for a job already held, for a stage that runs one attempt on its own.
// failure_outcome(job_id, failure, retry_names_code) is step 7's outcome of
// a written failure.
//
// The values the hooks trade with the pass (StageStep, StageFailure,
// StageAttemptEnd, StageErrorKind, failure_outcome, is_overrun,
// is_lost_lease) are in worker/supervisor/stage_hooks.h, beside the hooks
// of the stages that drive workers.
//
// The hooks are called one at a time, each awaited before the next; what
// they reference must outlive the pass.
#pragma once  // Map: docs/architecture.md#services

#include <asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "jobs/stage/stage_outcome.h"
#include "worker/protocol/worker_error.h"
#include "worker/supervisor/stage_hooks.h"

namespace corvale::services {

// The hooks' vocabulary (worker/supervisor/stage_hooks.h), named here too.
using worker::AttemptEnd;
using worker::AttemptFailed;
using worker::failure_outcome;
using worker::is_lost_lease;
using worker::is_overrun;
using worker::StageAttemptEnd;
using worker::StageAttemptFailed;
using worker::StageErrorKind;
using worker::StageFailure;
using worker::StageStep;
using worker::WorkerError;

inline constexpr int kStageOverrunTries = 3;
inline constexpr std::string_view kWriteBudgetCode = "write_budget_exceeded";

// A stage sets claim, run_attempt, classify and record; every other hook
// may be left empty, which is the stage having nothing to do at that step
// (nothing to settle, prepare, hold, release or tidy after a lost lease, no
// outcome before the record, no limit).
template <class E>
struct StagePassOf {
  template <class T>
  using Step = StageStep<T, E>;

  std::function<Step<void>()> settle_left_over;  // optional
  std::function<Step<void>()> prepare;           // optional
  std::function<Step<std::optional<jobs::JobLease>>()> claim;
  std::function<std::optional<StageFailure>(const jobs::JobLease&)> over_limit;  // optional
  std::function<void(const jobs::JobLease&)> hold;                               // optional
  std::function<void()> release;                                                 // optional
  std::function<Step<StageAttemptEnd<E>>(jobs::JobLease&)> run_attempt;
  std::function<Step<void>(const jobs::JobLease&)> lease_lost;  // optional
  std::function<Step<std::optional<jobs::StageOutcome>>(jobs::JobLease&, const E&)>
      before_record;  // optional
  std::function<StageFailure(const jobs::JobLease&, const E&)> classify;
  std::function<Step<void>(const jobs::JobLease&, const StageFailure&)> record;
  // The kind of a failure. Optional for WorkerError (stage_error_kind); a
  // stage with its own failure type sets it, else every failure is Other.
  std::function<StageErrorKind(const E&)> error_kind;
  bool retry_names_code = false;
  // How many times in all a catalogue step is made while it overruns.
  int overrun_tries = kStageOverrunTries;
  // The code of an attempt that overran; none: the classified code stands.
  std::optional<std::string> overrun_code = std::string(kWriteBudgetCode);
};

using StagePass = StagePassOf<WorkerError>;

namespace stage_detail {

template <class E>
StageErrorKind kind_of(const StagePassOf<E>& pass, const E& error) {
  if (pass.error_kind) return pass.error_kind(error);
  if constexpr (std::is_same_v<E, WorkerError>) {
    return worker::stage_error_kind(error);
  } else {
    return StageErrorKind::Other;
  }
}

// Runs one catalogue step of the pass (`make` starts it), again while it
// runs past its write budget, overrun_tries times in all.
template <class E, class Make>
auto with_overrun_tries(const StagePassOf<E>& pass, Make make) -> decltype(make()) {
  for (int tries = 1;; ++tries) {
    auto step = make();
    auto r = co_await std::move(step);
    if (r.ok() || kind_of(pass, r.error()) != StageErrorKind::Overrun ||
        tries >= pass.overrun_tries)
      co_return std::move(r);
  }
}

// The optional hooks as the runner calls them: an empty one does nothing.
template <class E>
StageStep<void, E> nothing_to_do() {
  co_return Result<void, E>{};
}
template <class E>
StageStep<void, E> step_or_nothing(const std::function<StageStep<void, E>()>& hook) {
  return hook ? hook() : nothing_to_do<E>();
}
template <class E>
void release_of(const StagePassOf<E>& pass) {
  if (pass.release) pass.release();
}

// Writes a classified failure; a lost lease there is LeaseLost.
template <class E>
StageStep<jobs::StageOutcome, E> record_failure(const StagePassOf<E>& pass,
                                                const jobs::JobLease& job, StageFailure failure) {
  auto write = with_overrun_tries(pass, [&] { return pass.record(job, failure); });
  auto written = co_await std::move(write);
  if (!written.ok()) {
    if (kind_of(pass, written.error()) != StageErrorKind::LeaseLost)
      co_return Err{std::move(written).error()};
    co_return jobs::StageOutcome{jobs::stage_outcome::LeaseLost{job.job_id}};
  }
  co_return failure_outcome(job.job_id, std::move(failure), pass.retry_names_code);
}

}  // namespace stage_detail

template <class E>
StageStep<jobs::StageOutcome, E> settle_failed_attempt(const StagePassOf<E>& pass,
                                                       jobs::JobLease& job, E error) {
  using jobs::StageOutcome;
  const StageErrorKind kind = stage_detail::kind_of(pass, error);
  if (kind == StageErrorKind::LeaseLost) {
    if (pass.lease_lost) {
      auto lost = pass.lease_lost(job);
      CO_TRY(co_await std::move(lost));
    }
    stage_detail::release_of(pass);
    co_return StageOutcome{jobs::stage_outcome::LeaseLost{job.job_id}};
  }
  if (pass.before_record) {
    auto before = pass.before_record(job, error);
    CO_TRY(std::optional<StageOutcome> settled, co_await std::move(before));
    if (settled) {
      stage_detail::release_of(pass);
      co_return std::move(*settled);
    }
  }
  StageFailure failure = pass.classify(job, error);
  // The job's own write ran past its budget: its fate is the stage's rule,
  // its reason that budget.
  if (kind == StageErrorKind::Overrun && pass.overrun_code) failure.code = *pass.overrun_code;
  auto recorded = stage_detail::record_failure(pass, job, std::move(failure));
  CO_TRY(StageOutcome outcome, co_await std::move(recorded));
  stage_detail::release_of(pass);
  co_return outcome;
}

template <class E>
StageStep<jobs::StageOutcome, E> run_stage_pass(const StagePassOf<E>& pass) {
  using jobs::StageOutcome;
  auto settle = stage_detail::with_overrun_tries(
      pass, [&] { return stage_detail::step_or_nothing<E>(pass.settle_left_over); });
  CO_TRY(co_await std::move(settle));
  auto prepare = stage_detail::with_overrun_tries(
      pass, [&] { return stage_detail::step_or_nothing<E>(pass.prepare); });
  CO_TRY(co_await std::move(prepare));
  auto claim = stage_detail::with_overrun_tries(pass, [&] { return pass.claim(); });
  CO_TRY(std::optional<jobs::JobLease> claimed, co_await std::move(claim));
  if (!claimed) co_return StageOutcome{jobs::stage_outcome::Idle{}};
  jobs::JobLease job = std::move(*claimed);

  if (pass.over_limit) {
    if (std::optional<StageFailure> failure = pass.over_limit(job)) {
      auto recorded = stage_detail::record_failure(pass, job, std::move(*failure));
      co_return co_await std::move(recorded);
    }
  }

  if (pass.hold) pass.hold(job);
  auto attempt = pass.run_attempt(job);
  auto ran = co_await std::move(attempt);
  // An attempt whose write ran past its budget failed on its own account:
  // it is recorded like any failed attempt, so that the stage goes on.
  if (!ran.ok() && stage_detail::kind_of(pass, ran.error()) != StageErrorKind::Overrun)
    co_return Err{std::move(ran).error()};
  StageAttemptEnd<E> end = ran.ok() ? std::move(ran).value()
                                    : StageAttemptEnd<E>{StageAttemptFailed<E>{std::move(ran).error()}};
  if (auto* outcome = std::get_if<StageOutcome>(&end)) {
    stage_detail::release_of(pass);
    co_return std::move(*outcome);
  }
  auto settle_failure =
      settle_failed_attempt(pass, job, std::get<StageAttemptFailed<E>>(std::move(end)).error);
  co_return co_await std::move(settle_failure);
}

// The worker stages' pass is built once, in stage_pass.cc.
extern template StageStep<jobs::StageOutcome> run_stage_pass<WorkerError>(const StagePass&);
extern template StageStep<jobs::StageOutcome> settle_failed_attempt<WorkerError>(
    const StagePass&, jobs::JobLease&, WorkerError);

}  // namespace corvale::services
