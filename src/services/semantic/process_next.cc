#include "services/semantic/process_next.h"

#include <optional>
#include <utility>

#include "jobs/lease/job_time.h"
#include "jobs/stage/stage_outcome.h"
#include "semantic/config/semantic_config.h"
#include "services/stage/stage_pass.h"

namespace corvale::semantic_service {

namespace {

using jobs::StageOutcome;
using worker::AttemptEnd;
using worker::AttemptFailed;
using worker::StageFailure;
using worker::StageStep;
using worker::WorkerError;
namespace stage_outcome = jobs::stage_outcome;

// What the hooks of one pass share. The stage's own failure text stays here;
// the runner carries a stand-in for it (stage_error).
struct SiglipPass {
  std::shared_ptr<worker::SemanticService> service;
  const PassEnv& env;
  std::string digest;
  int64_t claimed_ms = 0;
  std::optional<std::string> failure;  // the text of a failed pass
};

// The runner's error for a failure of this stage, whose text becomes the
// pass's: neither a lost lease nor a write past its budget, so the runner
// makes no step again and keeps the stage's code.
WorkerError stage_error(SiglipPass& p, std::string text) {
  p.failure = text;
  return worker::protocol_error(std::move(text));
}

StageStep<void> nothing_left_over() { co_return Result<void, WorkerError>{}; }

StageStep<void> enqueue(SiglipPass& p) {
  auto step = enqueue_siglip_step(p.service->storage, p.digest, *p.env.enqueue_cursor);
  auto enqueued = co_await std::move(step);
  if (!enqueued.ok()) co_return Err{stage_error(p, storage::to_string(enqueued.error()))};
  co_return Result<void, WorkerError>{};
}

StageStep<std::optional<jobs::JobLease>> claim(SiglipPass& p) {
  p.claimed_ms = jobs::unix_time_ms(*p.env.clock);
  auto step = claim_siglip_job(p.service->storage, p.env.owner, p.digest, p.claimed_ms);
  auto claimed = co_await std::move(step);
  if (!claimed.ok()) co_return Err{stage_error(p, jobs::to_string(claimed.error()))};
  co_return std::move(*claimed);
}

StageStep<AttemptEnd> run_attempt(SiglipPass& p, jobs::JobLease& job) {
  using Kind = SiglipFailure::Kind;
  auto attempt = run_siglip_attempt(p.service, p.env, p.digest, job, p.claimed_ms);
  SiglipAttemptEnd end = co_await std::move(attempt);
  if (!end) co_return AttemptEnd{StageOutcome{stage_outcome::Completed{.job_id = job.job_id}}};
  switch (end->kind) {
    case Kind::LeaseCheck:
      // The pass ends; the job is left to its lease's expiry.
      co_return Err{stage_error(p, std::move(end->text))};
    case Kind::LeaseLost:
      p.failure = std::move(end->text);
      co_return AttemptEnd{
          AttemptFailed{worker::to_worker_error(jobs::JobLeaseError::CasMismatch{})}};
    case Kind::Embedding:
    case Kind::Heartbeat:
      break;
  }
  co_return AttemptEnd{AttemptFailed{stage_error(p, std::move(end->text))}};
}

StageStep<void> lease_lost() { co_return Result<void, WorkerError>{}; }

StageStep<std::optional<StageOutcome>> before_record() { co_return std::optional<StageOutcome>{}; }

// fail_job's own answer is not used: the pass fails with the attempt's text
// whatever it says.
StageStep<void> record(SiglipPass& p, const jobs::JobLease& job, jobs::FailOutcome outcome) {
  auto fail =
      fail_siglip_job(p.service->storage, job, outcome, jobs::unix_time_ms(*p.env.clock));
  co_await std::move(fail);
  co_return Result<void, WorkerError>{};
}

services::StagePass siglip_stage(SiglipPass& p) {
  services::StagePass pass;
  pass.settle_left_over = [] { return nothing_left_over(); };
  pass.prepare = [&p] { return enqueue(p); };
  pass.claim = [&p] { return claim(p); };
  // Nothing is held between passes: a pass that ends with an error leaves
  // its job to the lease's expiry.
  pass.hold = [](const jobs::JobLease&) {};
  pass.release = [] {};
  pass.run_attempt = [&p](jobs::JobLease& job) { return run_attempt(p, job); };
  pass.lease_lost = [](const jobs::JobLease&) { return lease_lost(); };
  pass.before_record = [](jobs::JobLease&, const WorkerError&) { return before_record(); };
  pass.classify = [](const jobs::JobLease& job, const WorkerError&) {
    return StageFailure{std::string(kSemanticFailedCode), siglip_fail_outcome(job)};
  };
  pass.record = [&p](const jobs::JobLease& job, const StageFailure& failure) {
    return record(p, job, failure.outcome);
  };
  return pass;
}

}  // namespace

asio::awaitable<PassOutcome> process_next(std::shared_ptr<worker::SemanticService> service,
                                          const PassEnv& env) {
  if (env.foreground_active()) co_return PassOutcome::idle();
  auto setting = siglip_auto_tag_on(service->storage);
  if (!co_await std::move(setting)) co_return PassOutcome::idle();

  SiglipPass p{.service = service,
               .env = env,
               .digest = semantic::semantic_config_digest(service->config),
               .claimed_ms = 0,
               .failure = std::nullopt};
  const services::StagePass pass = siglip_stage(p);
  auto run = services::run_stage_pass(pass);
  auto ran = co_await std::move(run);
  if (!ran.ok()) co_return PassOutcome::failed(p.failure.value_or(worker::to_string(ran.error())));
  if (std::holds_alternative<stage_outcome::Completed>(*ran)) co_return PassOutcome::done();
  if (!std::holds_alternative<stage_outcome::Idle>(*ran))
    co_return PassOutcome::failed(p.failure.value_or(jobs::describe(*ran)));

  // No claimable job: the vector table is brought one batch closer.
  auto sync_call = env.steps.sync(*service);
  auto synced = co_await std::move(sync_call);
  if (!synced.ok()) co_return PassOutcome::failed(std::move(synced).error());
  co_return PassOutcome::idle();
}

}  // namespace corvale::semantic_service
