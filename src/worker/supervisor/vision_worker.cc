/*
 * Starts, configures and stops the image-tagging process, and turns an attempt's failure into a
 * catalogue write. The worker slot has three states: empty, started but not configured, and ready,
 * which is marked by the processor identity being present. Only a ready worker is reused. Failures
 * go from a record to an outcome chosen by the attempt count, then to the job's row, and a lost
 * lease becomes an outcome instead of an error.
 */
#include "worker/supervisor/vision_worker.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <optional>
#include <utility>

#include "jobs/lease/job_time.h"
#include "jobs/lease/lease_upkeep.h"
#include "worker/protocol/channel.h"
#include "worker/supervisor/attempt_upkeep.h"
#include "worker/supervisor/lease_call.h"

namespace corvale::worker {

using jobs::StageOutcome;
namespace stage_outcome = jobs::stage_outcome;
namespace {

// Ping/Pong, then Configure/Configured, on the worker in the slot.
asio::awaitable<Result<void, WorkerError>> handshake(VisionSupervisor& s) {
  // The slot must be filled and stay filled until the handshake ends, because this reference
  // points into it.
  VisionWorker& worker = *s.worker;
  auto ping = write_worker_request(worker.child.input(), vision_request::Ping{});
  CO_TRY(co_await std::move(ping));
  auto pong_read = read_worker_response(worker.child.output());
  CO_TRY(auto pong, co_await std::move(pong_read));
  // Closed output counts as a protocol error at this point, but as an exit after Configure.
  if (!pong || !std::holds_alternative<records::vision::Pong>(*pong))
    co_return Err{protocol_error(std::string(kExpectedPong))};
  auto configure =
      write_worker_request(worker.child.input(), vision_request::Configure{s.config.model});
  CO_TRY(co_await std::move(configure));
  auto answer_read = read_worker_response(worker.child.output());
  CO_TRY(auto answer, co_await std::move(answer_read));
  if (!answer) co_return Err{exited_error(std::string(kEofDuringStartup))};
  if (const auto* failed = std::get_if<records::vision::InitializationFailed>(&*answer))
    co_return Err{worker_error::Initialization{failed->error_code, failed->message}};
  const auto* configured = std::get_if<records::vision::Configured>(&*answer);
  // The worker must report the digest the supervisor computed for its model; otherwise its tags
  // would belong to another configuration.
  if (configured == nullptr || configured->processor.config_digest != s.config_digest)
    co_return Err{protocol_error(std::string(kUnexpectedConfiguration))};
  // Set last, since its presence is what marks the worker as ready.
  worker.processor = configured->processor;
  co_return Result<void, WorkerError>{};
}

// Gives false when the request could not be sent, without waiting for an exit that was never asked
// for.
asio::awaitable<bool> ask_to_shut_down(VisionSupervisor& s) {
  auto sent = write_worker_request(s.worker->child.input(), vision_request::Shutdown{});
  if (!(co_await std::move(sent)).ok()) co_return false;
  auto exited = wait_for_exit(s.worker->child);
  co_await std::move(exited);
  co_return true;
}

}  // namespace

asio::awaitable<Result<void, WorkerError>> ensure_vision_worker(VisionSupervisor& s) {
  using namespace asio::experimental::awaitable_operators;
  // A worker without an identity never finished its handshake. Its pipes may hold half an
  // exchange, so it is replaced, not resumed.
  if (s.worker && s.worker->processor) co_return Result<void, WorkerError>{};
  if (s.worker) stop_vision_worker(s);
  WorkerSpawn spawn{s.config.worker_exe, {"--worker"}, false};
  if (s.config.test_worker) spawn.args.emplace_back("--test-worker");
  auto started = start_worker_child(std::move(spawn));
  CO_TRY(WorkerChild child, co_await std::move(started));
  // Counted from the moment the process has started, so it covers the handshake alone.
  const SteadyTime deadline = deadline_after(*s.clock, s.config.startup_deadline);
  // Put in the slot before the handshake, so that when that fails or is cancelled
  // stop_vision_worker still finds the process to kill.
  s.worker.emplace(VisionWorker{std::move(child), std::nullopt});
  ++s.spawn_count;
  auto race = handshake(s) || expire_at(s.clock, deadline);
  auto first = co_await std::move(race);
  if (first.index() == 1) co_return Err{std::get<1>(std::move(first))};
  co_return std::get<0>(std::move(first));
}

// With an empty slot this does nothing, so callers need not check first.
void stop_vision_worker(VisionSupervisor& s) {
  // The child's handle kills the process group and reaps the child.
  s.worker.reset();
}

asio::awaitable<void> shutdown_vision_worker(VisionSupervisor& s) {
  using namespace asio::experimental::awaitable_operators;
  if (!s.worker) co_return;
  // Whichever side wins, the slot is emptied afterwards; the grace period only bounds the wait.
  auto race = ask_to_shut_down(s) || expire_at(s.clock, deadline_after(*s.clock, s.shutdown_grace));
  auto first = co_await std::move(race);
  // A worker that ended in time is only reaped; any other is killed.
  stop_vision_worker(s);
  (void)first;
}

// Blocking wins over the attempt count. With max_attempts 3, a retryable failure on attempt 2 is
// Queued and on attempt 3 Failed. A negative count is taken as 0 before the unsigned comparison.
StageFailure vision_failure(const VisionSupervisor& s, const jobs::JobLease& job,
                            FailureRecord record) {
  jobs::FailOutcome outcome = jobs::FailOutcome::Queued;
  if (record.blocking)
    outcome = jobs::FailOutcome::Blocked;
  else if (!record.retryable ||
           static_cast<uint64_t>(std::max<int64_t>(job.attempts, 0)) >= s.config.max_attempts)
    outcome = jobs::FailOutcome::Failed;
  return StageFailure{std::move(record.code), outcome, record.fault};
}

// A lost lease is returned as an error here, and the caller has to tell it apart with
// is_lost_lease.
asio::awaitable<Result<void, WorkerError>> write_vision_failure(VisionSupervisor& s,
                                                                const jobs::JobLease& job,
                                                                const StageFailure& failure) {
  const int64_t now = jobs::unix_time_ms(*s.storage.engine().clock);
  const int64_t delay = whole_ms(s.config.retry_delay);
  // The job is captured by reference and must outlive the call, which is awaited below.
  auto task = [&storage = s.storage, &job, outcome = failure.outcome, code = failure.code, now,
               delay] { return jobs::fail_job(storage, job, outcome, code, now, delay); };
  auto call = lease_call(std::move(task));
  auto failed = co_await std::move(call);
  if (!failed.ok()) co_return Err{to_worker_error(std::move(failed).error())};
  co_return Result<void, WorkerError>{};
}

// The outcome is reported only after the write succeeds, so a Queued, Blocked or Failed result
// matches what the catalogue was told.
asio::awaitable<Result<jobs::StageOutcome, WorkerError>> fail_vision_job(VisionSupervisor& s,
                                                                         const jobs::JobLease& job,
                                                                         FailureRecord record) {
  StageFailure failure = vision_failure(s, job, std::move(record));
  auto write = write_vision_failure(s, job, failure);
  auto written = co_await std::move(write);
  if (!written.ok()) {
    if (is_lost_lease(written.error()))
      co_return StageOutcome{stage_outcome::LeaseLost{job.job_id}};
    co_return Err{std::move(written).error()};
  }
  co_return failure_outcome(job.job_id, std::move(failure), false);
}

}  // namespace corvale::worker
