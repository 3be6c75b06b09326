// The loop every background job stage runs for one pass: settle what an
// earlier pass left, prepare and enqueue, claim one job, run its attempt
// (the stage's own worker exchange, heartbeats and commit), and on a failed
// attempt classify the failure and record it. A stage describes itself with
// a StagePass of hooks; its back-off, attempt, time-out and yield rules and
// its texts live in those hooks.
//
// run_stage_pass(pass), in order:
//   1. settle_left_over(): the job an earlier pass left held; its error ends
//      the pass;
//   2. prepare(): the stage's preparation and enqueue; its error ends the
//      pass;
//   3. claim(): its error ends the pass; no job is Idle;
//   4. over_limit(job), when the stage has the hook: a failure it returns is
//      recorded at once (step 7), the job never held and never attempted;
//   5. hold(job): the job is held (for step 1 of a later pass) until the
//      pass settles it;
//   6. run_attempt(job): its error ends the pass with the job still held.
//      An outcome is the pass's (the attempt settled the job itself): the
//      job is released. A failed attempt goes on to step 7 with its error:
//        a lost lease (the Job kind with CasMismatch): lease_lost(job), then
//          LeaseLost; its error ends the pass, the job still held;
//        otherwise before_record(job, error): an outcome it returns is the
//          pass's; then classify(job, error) gives the code and the job's
//          fate, and record(job, failure) writes it;
//   7. record's error ends the pass with the job still held, except a lost
//      lease: LeaseLost. Written: Retry (carrying the code when the stage
//      sets retry_names_code), Failed or Blocked with the code, by the fate.
// Every outcome of steps 6 and 7 releases the job (release()); an error of
// the pass leaves it held, so that the next pass settles it.
//
// Budget overruns (a Job error whose storage error is DeadlineExceeded)
// never end the pass by themselves: settle_left_over, prepare, claim and
// record are made again while they overrun, kStageOverrunTries times in
// all; an attempt that ends in an overrun (its own commit ran past its
// budget) is a failed attempt, classified as any other but recorded with
// the code kWriteBudgetCode.
//
// settle_failed_attempt(pass, job, error) is step 6's failure road and step
// 7 for a job already held, for a stage that runs one attempt on its own.
// failure_outcome(job_id, failure, retry_names_code) is step 7's outcome of
// a written failure.
//
// The values the hooks trade with the pass (StageStep, StageFailure,
// AttemptEnd, failure_outcome, is_overrun, is_lost_lease) are in
// worker/supervisor/stage_hooks.h, beside the hooks of the stages that
// drive workers.
//
// The hooks are called one at a time, each awaited before the next; what
// they reference must outlive the pass.
#pragma once  // Map: docs/architecture.md#services

#include <asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string_view>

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
using worker::StageFailure;
using worker::StageStep;
using worker::WorkerError;

struct StagePass {
  std::function<StageStep<void>()> settle_left_over;
  std::function<StageStep<void>()> prepare;
  std::function<StageStep<std::optional<jobs::JobLease>>()> claim;
  // Optional.
  std::function<std::optional<StageFailure>(const jobs::JobLease&)> over_limit;
  std::function<void(const jobs::JobLease&)> hold;
  std::function<void()> release;
  std::function<StageStep<AttemptEnd>(jobs::JobLease&)> run_attempt;
  std::function<StageStep<void>(const jobs::JobLease&)> lease_lost;
  std::function<StageStep<std::optional<jobs::StageOutcome>>(jobs::JobLease&, const WorkerError&)>
      before_record;
  std::function<StageFailure(const jobs::JobLease&, const WorkerError&)> classify;
  std::function<StageStep<void>(const jobs::JobLease&, const StageFailure&)> record;
  bool retry_names_code = false;
};

inline constexpr int kStageOverrunTries = 3;
inline constexpr std::string_view kWriteBudgetCode = "write_budget_exceeded";

StageStep<jobs::StageOutcome> run_stage_pass(const StagePass& pass);

StageStep<jobs::StageOutcome> settle_failed_attempt(const StagePass& pass, jobs::JobLease& job,
                                                    WorkerError error);

}  // namespace corvale::services
