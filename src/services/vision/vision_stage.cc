/*
 * Binds the vision supervisor's steps to the stage runner, for a whole pass or for a single
 * attempt on a job the caller already holds. Both entry points start from the hook set of
 * vision_stage, which works on one VisionSupervisor by reference, so the supervisor must outlive
 * the call. The lease in s.held_job is the state that the hold and release hooks set and clear.
 */
#include "services/vision/vision_stage.h"

#include <optional>
#include <utility>
#include <variant>

#include "services/stage/stage_pass.h"

namespace corvale::services {

using jobs::StageOutcome;
using worker::AttemptEnd;
using worker::AttemptFailed;
using worker::VisionSupervisor;
using worker::WorkerError;

namespace {

using Outcome = Result<StageOutcome, WorkerError>;

// A lost lease: the worker is stopped and nothing is written for the job.
worker::StageStep<void> lease_lost(VisionSupervisor& s) {
  worker::stop_vision_worker(s);
  co_return Result<void, WorkerError>{};
}

StagePass vision_stage(VisionSupervisor& s) {
  StagePass pass;
  pass.settle_left_over = [&s] { return worker::settle_vision_left_over(s); };
  pass.prepare = [&s] { return worker::prepare_vision_jobs(s); };
  pass.claim = [&s] { return worker::claim_vision_job(s); };
  pass.over_limit = [&s](const jobs::JobLease& job) { return worker::vision_over_limit(s, job); };
  // Stores the lease as it is when hold runs; a later change to the runner's `job` does not reach
  // this copy.
  pass.hold = [&s](const jobs::JobLease& job) { s.held_job = job; };
  pass.release = [&s] { s.held_job.reset(); };
  pass.run_attempt = [&s](jobs::JobLease& job) { return worker::run_vision_attempt(s, job); };
  pass.lease_lost = [&s](const jobs::JobLease&) { return lease_lost(s); };
  pass.before_record = [&s](jobs::JobLease& job, const WorkerError& error) {
    return worker::before_vision_record(s, job, error);
  };
  pass.classify = [&s](const jobs::JobLease& job, const WorkerError& error) {
    // Classified in two steps: the error becomes a failure record, then the supervisor and the job
    // decide what that record means.
    return worker::vision_failure(s, job, worker::vision_failure_record(error));
  };
  pass.record = [&s](const jobs::JobLease& job, const worker::StageFailure& failure) {
    return worker::write_vision_failure(s, job, failure);
  };
  return pass;
}

}  // namespace

asio::awaitable<Outcome> run_vision_supervisor(VisionSupervisor& s, jobs::JobLease& job) {
  StagePass pass = vision_stage(s);
  // The usual release would clear s.held_job, which here is the caller's to settle.
  pass.release = [] {};
  auto attempt = worker::run_vision_attempt(s, job);
  // An error returned by the attempt itself leaves here at once; only an AttemptFailed value goes
  // on to the failure hooks below.
  CO_TRY(AttemptEnd end, co_await std::move(attempt));
  if (auto* outcome = std::get_if<StageOutcome>(&end)) co_return std::move(*outcome);
  auto settle =
      settle_failed_attempt(pass, job, std::get<AttemptFailed>(std::move(end)).error);
  co_return co_await std::move(settle);
}

asio::awaitable<Outcome> run_vision_pass(VisionSupervisor& s) {
  StagePass pass = vision_stage(s);
  auto run = run_stage_pass(pass);
  co_return co_await std::move(run);
}

}  // namespace corvale::services
