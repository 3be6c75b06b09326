#include "services/semantic/process_next.h"

#include <optional>
#include <utility>

#include "jobs/lease/job_time.h"
#include "jobs/stage/stage_outcome.h"
#include "semantic/config/semantic_config.h"
#include "services/stage/stage_pass.h"

namespace corvale::services::semantic {

namespace {

using jobs::StageOutcome;
using services::StageErrorKind;
namespace stage_outcome = jobs::stage_outcome;

// A failure of this stage as the runner carries it: the text the pass fails
// with, and the kind the runner reads.
struct SiglipPassError {
  StageErrorKind kind = StageErrorKind::Other;
  std::string text;
};

template <class T>
using Step = services::StageStep<T, SiglipPassError>;
using AttemptEnd = services::StageAttemptEnd<SiglipPassError>;
using AttemptFailed = services::StageAttemptFailed<SiglipPassError>;
using Ok = Result<void, SiglipPassError>;

// What the hooks of one pass share. A failed attempt's text is the pass's
// whatever the runner then makes of the job.
struct SiglipPass {
  std::shared_ptr<worker::SemanticService> service;
  const PassEnv& env;
  std::string digest;
  int64_t claimed_ms = 0;
  std::optional<std::string> attempt_failure;
};

SiglipPassError pass_error(const storage::StorageError& error) {
  return {error.is<storage::DeadlineExceeded>() ? StageErrorKind::Overrun : StageErrorKind::Other,
          storage::to_string(error)};
}

SiglipPassError pass_error(const jobs::JobLeaseError& error) {
  const auto* stored = error.get_if<jobs::JobLeaseError::Storage>();
  const bool overrun = stored != nullptr && stored->error.is<storage::DeadlineExceeded>();
  return {overrun ? StageErrorKind::Overrun : StageErrorKind::Other, jobs::to_string(error)};
}

Step<void> enqueue(SiglipPass& p) {
  auto step = enqueue_siglip_step(p.service->storage, p.digest, *p.env.enqueue_cursor);
  auto enqueued = co_await std::move(step);
  if (!enqueued.ok()) co_return Err{pass_error(enqueued.error())};
  co_return Ok{};
}

Step<std::optional<jobs::JobLease>> claim(SiglipPass& p) {
  p.claimed_ms = jobs::unix_time_ms(*p.env.clock);
  auto step = claim_siglip_job(p.service->storage, p.env.owner, p.digest, p.claimed_ms);
  auto claimed = co_await std::move(step);
  if (!claimed.ok()) co_return Err{pass_error(claimed.error())};
  co_return std::move(*claimed);
}

Step<AttemptEnd> run_attempt(SiglipPass& p, jobs::JobLease& job) {
  using Kind = SiglipFailure::Kind;
  auto attempt = run_siglip_attempt(p.service, p.env, p.digest, job, p.claimed_ms);
  SiglipAttemptEnd end = co_await std::move(attempt);
  if (!end) co_return AttemptEnd{StageOutcome{stage_outcome::Completed{.job_id = job.job_id}}};
  p.attempt_failure = end->text;
  switch (end->kind) {
    case Kind::LeaseCheck:
      // The pass ends; the job is left to its lease's expiry.
      co_return Err{SiglipPassError{StageErrorKind::Other, std::move(end->text)}};
    case Kind::LeaseLost:
      co_return AttemptEnd{
          AttemptFailed{SiglipPassError{StageErrorKind::LeaseLost, std::move(end->text)}}};
    case Kind::Embedding:
    case Kind::Heartbeat:
      break;
  }
  co_return AttemptEnd{AttemptFailed{SiglipPassError{StageErrorKind::Other, std::move(end->text)}}};
}

// fail_job's own answer is not used: the pass fails with the attempt's text
// whatever it says.
Step<void> record(SiglipPass& p, const jobs::JobLease& job, jobs::FailOutcome outcome) {
  auto fail =
      fail_siglip_job(p.service->storage, job, outcome, jobs::unix_time_ms(*p.env.clock));
  co_await std::move(fail);
  co_return Ok{};
}

services::StagePassOf<SiglipPassError> siglip_stage(SiglipPass& p) {
  services::StagePassOf<SiglipPassError> pass;
  pass.prepare = [&p] { return enqueue(p); };
  pass.claim = [&p] { return claim(p); };
  // Nothing is left over, held between passes or tidied after a lost
  // lease: a pass that ends with an error leaves its job to the lease's
  // expiry.
  pass.run_attempt = [&p](jobs::JobLease& job) { return run_attempt(p, job); };
  pass.classify = [](const jobs::JobLease& job, const SiglipPassError&) {
    return services::StageFailure{std::string(kSemanticFailedCode), siglip_fail_outcome(job)};
  };
  pass.record = [&p](const jobs::JobLease& job, const services::StageFailure& failure) {
    return record(p, job, failure.outcome);
  };
  pass.error_kind = [](const SiglipPassError& error) { return error.kind; };
  // A step past its budget is made again by the next pass, not this one.
  pass.overrun_tries = 1;
  pass.overrun_code.reset();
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
               .digest = ::corvale::semantic::semantic_config_digest(service->config),
               .claimed_ms = 0,
               .attempt_failure = std::nullopt};
  const services::StagePassOf<SiglipPassError> pass = siglip_stage(p);
  auto run = services::run_stage_pass(pass);
  auto ran = co_await std::move(run);
  if (!ran.ok()) co_return PassOutcome::failed(std::move(ran).error().text);
  if (std::holds_alternative<stage_outcome::Completed>(*ran)) co_return PassOutcome::done();
  if (!std::holds_alternative<stage_outcome::Idle>(*ran))
    co_return PassOutcome::failed(p.attempt_failure.value_or(jobs::describe(*ran)));

  // No claimable job: the vector table is brought one batch closer.
  auto sync_call = env.steps.sync(*service);
  auto synced = co_await std::move(sync_call);
  if (!synced.ok()) co_return PassOutcome::failed(std::move(synced).error());
  co_return PassOutcome::idle();
}

}  // namespace corvale::services::semantic
