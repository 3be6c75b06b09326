/*
 * Runs one image-tagging job from claim to recorded outcome: it settles a job left held, queues
 * and claims work, drives the worker over its pipes, checks the reply and writes the tags or the
 * failure. The steps share the supervisor's worker slot, which is emptied whenever the process can
 * no longer be relied on to answer the next request. An attempt ends in one of two ways:
 * AttemptFailed carries an error nobody has recorded yet, while a settled outcome is already in
 * the catalogue. Waits on the worker race against upkeep or a time limit, and the side that loses
 * is cancelled.
 */
#include "worker/supervisor/vision_pass.h"

#include <asio/experimental/awaitable_operators.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "jobs/lease/claim.h"
#include "jobs/lease/job_time.h"
#include "jobs/lease/lease_upkeep.h"
#include "jobs/vision/vision_commit.h"
#include "jobs/vision/vision_enqueue.h"
#include "records/inference_error.h"
#include "records/worker_response.h"
#include "runtime/blocking.h"
#include "storage/awaited.h"
#include "worker/protocol/channel.h"
#include "worker/supervisor/attempt_upkeep.h"
#include "worker/supervisor/lease_call.h"
#include "worker/supervisor/scanned_stamp.h"
#include "worker/supervisor/vision_result.h"

namespace corvale::worker {

using jobs::StageOutcome;
namespace stage_outcome = jobs::stage_outcome;
namespace {

using Outcome = Result<StageOutcome, WorkerError>;
using Reply = std::optional<records::WorkerResponse>;

// Unix milliseconds for the times stored with a job. Deadlines use s.clock instead, which is
// monotonic.
int64_t wall_ms(const VisionSupervisor& s) { return jobs::unix_time_ms(*s.storage.engine().clock); }

// The braces at the callers read code, retryable, blocking and, where given, the fault. A lease
// lost during the write comes back as the LeaseLost outcome, so an error here means the failure
// could not be stored.
asio::awaitable<Outcome> record(VisionSupervisor& s, const jobs::JobLease& job,
                                FailureRecord failure) {
  auto failed = fail_vision_job(s, job, std::move(failure));
  co_return co_await std::move(failed);
}

// Takes s by mutable reference because the crash hook is used up here: the request after a
// CrashForTest is an ordinary tagging request again.
WorkerRequest task_request(VisionSupervisor& s, const jobs::JobLease& job) {
  if (s.crash_hook) {
    s.crash_hook = false;
    return vision_request::CrashForTest{job.job_id};
  }
  return vision_tagging_request(job.job_id, job.path, job.config_digest);
}

// The first of `operation` and the phase's upkeep.
template <class T>
asio::awaitable<Result<T, WorkerError>> beside_upkeep(asio::awaitable<Result<T, WorkerError>> op,
                                                      VisionSupervisor& s, jobs::JobLease& job,
                                                      std::optional<SteadyTime> deadline) {
  using namespace asio::experimental::awaitable_operators;
  // The race ends when either side finishes, and an error held in a Result counts as finishing.
  // Index 0 is the operation and index 1 the upkeep, which yields only a WorkerError, so its
  // finishing first means the phase failed.
  auto race = std::move(op) || attempt_upkeep(s, job, deadline);
  auto first = co_await std::move(race);
  if (first.index() == 1) co_return Err{std::get<1>(std::move(first))};
  co_return std::get<0>(std::move(first));
}

// No heartbeat runs beside this write, so the caller passes the heartbeat interval as the limit. A
// write cut off by it may leave part of a request in the pipe; the error becomes AttemptFailed,
// and before_vision_record then stops the worker.
asio::awaitable<Result<void, WorkerError>> write_within(PipeStream& input, WorkerRequest request,
                                                        std::shared_ptr<const Clock> clock,
                                                        SupervisorDuration limit) {
  using namespace asio::experimental::awaitable_operators;
  auto race =
      write_worker_request(input, request) || expire_at(clock, deadline_after(*clock, limit));
  auto first = co_await std::move(race);
  if (first.index() == 1) co_return Err{std::get<1>(std::move(first))};
  co_return std::get<0>(std::move(first));
}

// Whether the job's file still has the size and time it was claimed with;
// the blocking task's own failure is the Protocol kind.
asio::awaitable<Result<bool, WorkerError>> file_unchanged(const jobs::JobLease& job) {
  // The task owns copies of the three values and needs nothing from the lease while it runs. Any
  // failure of the stamp check counts as a changed file.
  auto task = [path = job.path, size = job.byte_size, mtime = job.mtime_ns] {
    return scanned_stamp_current(path, size, mtime).ok();
  };
  // Filled by the result or by the BlockingTaskFailed branch, so it holds a value at the return;
  // any other exception passes through.
  std::optional<Result<bool, WorkerError>> answer;
  try {
    answer.emplace(co_await runtime::run_blocking(std::move(task)));
  } catch (const runtime::BlockingTaskFailed& e) {
    answer.emplace(Err{protocol_error(e.what())});
  }
  co_return std::move(*answer);
}

// Runs after the reply, with no upkeep beside it. The lease may therefore be gone by the time of
// the write, which shows up as CasMismatch.
asio::awaitable<Outcome> commit(VisionSupervisor& s, jobs::JobLease& job,
                                records::vision::TaggingSuccess success) {
  auto check = file_unchanged(job);
  auto unchanged = co_await std::move(check);
  if (!unchanged.ok()) co_return Err{std::move(unchanged).error()};
  // The tags may describe the old contents, so they are dropped before any other check.
  if (!*unchanged) {
    auto call = record(s, job,
                       {std::string(records::vision::kTaskFileChanged), false, true,
                        jobs::StageFault::FileChanged});
    co_return co_await std::move(call);
  }
  if (!s.worker || !s.worker->processor)
    co_return Err{missing_processor_error(std::nullopt).error()};
  // Copied out of the slot, which stop_vision_worker empties when the check below fails.
  const records::ProcessorInfo identity = *s.worker->processor;
  // Read once, so that the time checked is the time committed.
  const int64_t receipt = wall_ms(s);
  auto tags = check_vision_result(job, identity, success.tags, success.elapsed_ms, receipt);
  // Neither retryable nor blocking, so the job fails at once whatever its attempt count. Stopping
  // the worker makes the next job start a fresh process.
  if (!tags.ok()) {
    stop_vision_worker(s);
    auto call = record(s, job, {"invalid_result", false, false});
    co_return co_await std::move(call);
  }
  // The cast of elapsed_ms keeps its value because check_vision_result has refused anything above
  // the int64_t maximum.
  jobs::VisionCommit input{job, receipt, identity, std::move(*tags),
                           static_cast<int64_t>(success.elapsed_ms)};
  // The closure owns its input and only reads it, so a repeated write commits the same data.
  auto closure = [input = std::move(input)](sqlite3* db) {
    return jobs::commit_vision_result(db, input);
  };
  // A commit that ran past its budget is made again before the tags are
  // given up and the image tagged over.
  auto write =
      storage::catalogue_write_again(s.storage, std::move(closure), storage::kLongWriteBudget);
  auto committed = co_await std::move(write);
  if (committed.ok())
    co_return StageOutcome{stage_outcome::Completed{.job_id = job.job_id, .run_id = *committed}};
  // With the lease lost the job is no longer this supervisor's to change, so no failure is
  // recorded for it.
  jobs::JobLeaseError error = jobs::job_lease_error(std::move(committed).error());
  if (error.is<jobs::JobLeaseError::CasMismatch>())
    co_return StageOutcome{stage_outcome::LeaseLost{job.job_id}};
  co_return Err{to_worker_error(std::move(error))};
}

// An outcome the attempt settled itself, or the error that ends the pass.
Result<AttemptEnd, WorkerError> settled(Outcome outcome) {
  if (!outcome.ok()) return Err{std::move(outcome).error()};
  return AttemptEnd{std::move(*outcome)};
}

}  // namespace

// The retryable flag is a request, not a promise: vision_failure still turns it into Failed once
// the attempts are used up.
FailureRecord vision_failure_record(const WorkerError& error) {
  if (std::holds_alternative<worker_error::Json>(error) ||
      std::holds_alternative<worker_error::Protocol>(error))
    return {"worker_protocol", true, false};
  if (std::holds_alternative<worker_error::Timeout>(error)) return {"worker_timeout", true, false};
  if (const auto* init = std::get_if<worker_error::Initialization>(&error)) {
    // A code with no known kind gives an empty optional, which equals neither kind below, so the
    // job stays retryable. A missing runtime or model gives false, true instead, and the job is
    // blocked because another try would meet the same gap.
    const std::optional<records::InferenceErrorKind> kind = records::inference_error_kind(init->code);
    const bool missing = kind == records::InferenceErrorKind::NativeRuntimeUnavailable ||
                         kind == records::InferenceErrorKind::ModelPackUnavailable;
    return {init->code, !missing, missing};
  }
  return {"worker_crash", true, false};
}

// A phase failure, before it is recorded: the worker stopped; a playback
// hold gives the job back without counting the attempt.
StageStep<std::optional<StageOutcome>> before_vision_record(VisionSupervisor& s,
                                                            jobs::JobLease& job,
                                                            const WorkerError& error) {
  // Stopped before the first wait: a cancelled phase may leave a late or half-read reply in the
  // pipe, which the next task would take for its own.
  stop_vision_worker(s);
  if (!std::holds_alternative<worker_error::PlaybackPriority>(error))
    co_return std::optional<StageOutcome>{};
  // The job is captured by reference, which holds because this coroutine waits for the call to
  // finish. An empty value, returned above, leaves the recording to the caller.
  auto task = [&storage = s.storage, &job, now = wall_ms(s)] {
    return jobs::requeue_job(storage, job, now);
  };
  auto call = lease_call(std::move(task));
  auto requeued = co_await std::move(call);
  if (requeued.ok()) co_return std::optional<StageOutcome>{stage_outcome::Yielded{job.job_id}};
  if (requeued.error().is<jobs::JobLeaseError::CasMismatch>())
    co_return std::optional<StageOutcome>{stage_outcome::LeaseLost{job.job_id}};
  co_return Err{to_worker_error(std::move(requeued).error())};
}

// Step 1: the job an earlier attempt left held.
StageStep<void> settle_vision_left_over(VisionSupervisor& s) {
  if (!s.held_job) co_return Result<void, WorkerError>{};
  // Moving out of the optional does not empty it, hence the reset. The slot is cleared before the
  // wait, so an error of the release does not leave the job held for another pass.
  jobs::JobLease left = std::move(*s.held_job);
  s.held_job.reset();
  stop_vision_worker(s);
  auto release = record(s, left, {"supervisor_cancelled", true, false});
  // Only an error matters here; a lease that was already lost also counts as settled.
  auto released = co_await std::move(release);
  if (!released.ok()) co_return Err{std::move(released).error()};
  co_return Result<void, WorkerError>{};
}

// Step 2: the digest check and the enqueue, whose failure is only reported.
StageStep<void> prepare_vision_jobs(VisionSupervisor& s) {
  // A malformed digest ends the pass before anything is written, unlike a failed enqueue below.
  if (auto checked = jobs::check_vision_enqueue(s.config_digest, jobs::kVisionEnqueueLimit);
      !checked.ok())
    co_return Err{protocol_error(std::move(checked).error().message)};
  // Holds its own copy of the digest, since the write may be made more than once.
  auto closure = [digest = s.config_digest](sqlite3* db) {
    return jobs::enqueue_vision_jobs(db, digest, jobs::kVisionEnqueueLimit);
  };
  auto write = storage::catalogue_write_again(s.storage, std::move(closure));
  if (auto enqueued = co_await std::move(write); !enqueued.ok())
    std::fprintf(stderr, "corvale: image tagging enqueue failed: %s\n",
                 storage::to_string(enqueued.error()).c_str());
  co_return Result<void, WorkerError>{};
}

// Step 3.
StageStep<std::optional<jobs::JobLease>> claim_vision_job(VisionSupervisor& s) {
  // The current time is read when the task is built, before lease_call starts it.
  auto task = [&s, now = wall_ms(s)] {
    return jobs::claim_job_async(s.storage, s.owner, s.config_digest, jobs::kVisionStage, "image",
                                 now, whole_ms(s.config.lease));
  };
  auto claiming = lease_call(std::move(task));
  auto claimed = co_await std::move(claiming);
  if (!claimed.ok()) co_return Err{to_worker_error(std::move(claimed).error())};
  co_return std::move(*claimed);
}

// Step 4.
std::optional<StageFailure> vision_over_limit(const VisionSupervisor& s, const jobs::JobLease& job) {
  // The sign test comes first because a negative count would become a huge unsigned number. With
  // max_attempts 3, a job on attempt 3 still runs and one on attempt 4 fails here; vision_failure
  // already stops requeueing at 3.
  if (job.attempts > 0 && static_cast<uint64_t>(job.attempts) > s.config.max_attempts)
    return vision_failure(s, job, {"attempt_limit", false, false});
  return std::nullopt;
}

// Needs a job already claimed. Start, write and read failures return AttemptFailed unrecorded;
// from the reply on, each branch records its own outcome.
StageStep<AttemptEnd> run_vision_attempt(VisionSupervisor& s, jobs::JobLease& job) {
  // No deadline is passed because ensure_vision_worker limits the handshake itself.
  auto started = beside_upkeep(ensure_vision_worker(s), s, job, std::nullopt);
  if (auto ready = co_await std::move(started); !ready.ok())
    co_return AttemptEnd{AttemptFailed{std::move(ready).error()}};
  if (!s.worker) co_return AttemptEnd{AttemptFailed{exited_error(std::string(kNoChild))}};

  auto written =
      write_within(s.worker->child.input(), task_request(s, job), s.clock, s.config.heartbeat);
  if (auto sent = co_await std::move(written); !sent.ok())
    co_return AttemptEnd{AttemptFailed{std::move(sent).error()}};

  // Taken after the write, so a slow send does not shorten the time for tagging.
  const SteadyTime deadline = deadline_after(*s.clock, s.config.task_deadline);
  auto read = beside_upkeep(read_worker_response(s.worker->child.output()), s, job, deadline);
  auto reply = co_await std::move(read);
  if (!reply.ok()) co_return AttemptEnd{AttemptFailed{std::move(reply).error()}};
  // An empty reply means the output closed, which is different from a read error.
  if (!*reply)
    co_return AttemptEnd{AttemptFailed{exited_error(std::string(kStdoutClosedBeforeResult))}};

  // A TaskFailed for another task_id does not match here and falls through to the protocol failure
  // below.
  if (const auto* failed = std::get_if<records::vision::TaskFailed>(&**reply);
      failed && failed->task_id == job.job_id) {
    const records::vision::TaskFault fault = records::vision::task_fault(failed->error_code);
    // The worker itself is in doubt, so the retry gets a new process. In the two cases below it
    // reported a problem with the task and stays up for the next job.
    if (fault == records::vision::TaskFault::InferenceFailed) {
      stop_vision_worker(s);
      auto call = record(s, job, {failed->error_code, true, false});
      co_return settled(co_await std::move(call));
    }
    if (fault == records::vision::TaskFault::FileChanged) {
      auto call = record(s, job, {failed->error_code, false, true, jobs::StageFault::FileChanged});
      co_return settled(co_await std::move(call));
    }
    auto call = record(s, job, {failed->error_code, false, false});
    co_return settled(co_await std::move(call));
  }
  auto* success = std::get_if<records::vision::TaggingSuccess>(&**reply);
  // Reached by any other kind of reply and by one for another task. The two sides are then out of
  // step, so the worker goes too.
  if (success == nullptr || success->task_id != job.job_id) {
    stop_vision_worker(s);
    auto call = record(s, job, {"worker_protocol", true, false});
    co_return settled(co_await std::move(call));
  }
  auto call = commit(s, job, std::move(*success));
  co_return settled(co_await std::move(call));
}

}  // namespace corvale::worker
