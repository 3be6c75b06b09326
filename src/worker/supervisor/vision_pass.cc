#include "worker/supervisor/vision_pass.h"

#include <asio/experimental/awaitable_operators.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "jobs/lease/claim.h"
#include "jobs/lease/job_time.h"
#include "jobs/lease/lease_upkeep.h"
#include "jobs/vision/vision_commit.h"
#include "jobs/vision/vision_enqueue.h"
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

int64_t wall_ms(const VisionSupervisor& s) { return jobs::unix_time_ms(*s.storage.engine().clock); }

bool is_lost_lease(const WorkerError& e) {
  const auto* job = std::get_if<worker_error::Job>(&e);
  return job != nullptr && job->error.is<jobs::JobLeaseError::CasMismatch>();
}

// Ends an attempt whose phase failed with `error`.
asio::awaitable<Outcome> phase_failed(VisionSupervisor& s, jobs::JobLease& job, WorkerError error) {
  stop_vision_worker(s);
  if (std::holds_alternative<worker_error::PlaybackPriority>(error)) {
    auto task = [&storage = s.storage, &job, now = wall_ms(s)] {
      return jobs::requeue_job(storage, job, now);
    };
    auto call = lease_call(std::move(task));
    auto requeued = co_await std::move(call);
    if (requeued.ok()) co_return StageOutcome{stage_outcome::Yielded{job.job_id}};
    if (requeued.error().is<jobs::JobLeaseError::CasMismatch>())
      co_return StageOutcome{stage_outcome::LeaseLost{job.job_id}};
    co_return Err{to_worker_error(std::move(requeued).error())};
  }
  if (is_lost_lease(error)) co_return StageOutcome{stage_outcome::LeaseLost{job.job_id}};
  auto failed = fail_vision_job(s, job, vision_failure_record(error));
  co_return co_await std::move(failed);
}

asio::awaitable<Outcome> record(VisionSupervisor& s, const jobs::JobLease& job,
                                FailureRecord failure) {
  auto failed = fail_vision_job(s, job, std::move(failure));
  co_return co_await std::move(failed);
}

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
  auto race = std::move(op) || attempt_upkeep(s, job, deadline);
  auto first = co_await std::move(race);
  if (first.index() == 1) co_return Err{std::get<1>(std::move(first))};
  co_return std::get<0>(std::move(first));
}

asio::awaitable<Result<void, WorkerError>> write_within(PipeStream& input, WorkerRequest request,
                                                        SupervisorDuration limit) {
  using namespace asio::experimental::awaitable_operators;
  auto race = write_worker_request(input, request) || expire_at(deadline_after(limit));
  auto first = co_await std::move(race);
  if (first.index() == 1) co_return Err{std::get<1>(std::move(first))};
  co_return std::get<0>(std::move(first));
}

// Whether the job's file still has the size and time it was claimed with;
// the blocking task's own failure is the Protocol kind.
asio::awaitable<Result<bool, WorkerError>> file_unchanged(const jobs::JobLease& job) {
  auto task = [path = job.path, size = job.byte_size, mtime = job.mtime_ns] {
    return scanned_stamp_current(path, size, mtime).ok();
  };
  std::optional<Result<bool, WorkerError>> answer;
  try {
    answer.emplace(co_await runtime::run_blocking(std::move(task)));
  } catch (const runtime::BlockingTaskFailed& e) {
    answer.emplace(Err{protocol_error(e.what())});
  }
  co_return std::move(*answer);
}

asio::awaitable<Outcome> commit(VisionSupervisor& s, jobs::JobLease& job,
                                records::vision::TaggingSuccess success) {
  auto check = file_unchanged(job);
  auto unchanged = co_await std::move(check);
  if (!unchanged.ok()) co_return Err{std::move(unchanged).error()};
  if (!*unchanged) {
    auto call = record(s, job, {"file_changed", false, true});
    co_return co_await std::move(call);
  }
  if (!s.worker || !s.worker->processor)
    co_return Err{missing_processor_error(std::nullopt).error()};
  const records::ProcessorInfo identity = *s.worker->processor;
  const int64_t receipt = wall_ms(s);
  auto tags = check_vision_result(job, identity, success.tags, success.elapsed_ms, receipt);
  if (!tags.ok()) {
    stop_vision_worker(s);
    auto call = record(s, job, {"invalid_result", false, false});
    co_return co_await std::move(call);
  }
  jobs::VisionCommit input{job, receipt, identity, std::move(*tags),
                           static_cast<int64_t>(success.elapsed_ms)};
  auto closure = [input = std::move(input)](sqlite3* db) {
    return jobs::commit_vision_result(db, input);
  };
  auto write = storage::catalogue_write(s.storage, std::move(closure), storage::kLongWriteBudget);
  auto committed = co_await std::move(write);
  if (committed.ok())
    co_return StageOutcome{stage_outcome::Completed{.job_id = job.job_id, .run_id = *committed}};
  jobs::JobLeaseError error = jobs::job_lease_error(std::move(committed).error());
  if (error.is<jobs::JobLeaseError::CasMismatch>())
    co_return StageOutcome{stage_outcome::LeaseLost{job.job_id}};
  co_return Err{to_worker_error(std::move(error))};
}

}  // namespace

FailureRecord vision_failure_record(const WorkerError& error) {
  if (std::holds_alternative<worker_error::Json>(error) ||
      std::holds_alternative<worker_error::Protocol>(error))
    return {"worker_protocol", true, false};
  if (std::holds_alternative<worker_error::Timeout>(error)) return {"worker_timeout", true, false};
  if (const auto* init = std::get_if<worker_error::Initialization>(&error)) {
    const bool missing = init->code == "runtime_missing" || init->code == "model_missing";
    return {init->code, !missing, missing};
  }
  return {"worker_crash", true, false};
}

asio::awaitable<Outcome> run_vision_supervisor(VisionSupervisor& s, jobs::JobLease& job) {
  auto started = beside_upkeep(ensure_vision_worker(s), s, job, std::nullopt);
  if (auto ready = co_await std::move(started); !ready.ok()) {
    auto call = phase_failed(s, job, std::move(ready).error());
    co_return co_await std::move(call);
  }
  if (!s.worker) {
    auto call = phase_failed(s, job, exited_error(std::string(kNoChild)));
    co_return co_await std::move(call);
  }

  auto written = write_within(s.worker->child.input(), task_request(s, job), s.config.heartbeat);
  if (auto sent = co_await std::move(written); !sent.ok()) {
    auto call = phase_failed(s, job, std::move(sent).error());
    co_return co_await std::move(call);
  }

  const SteadyTime deadline = deadline_after(s.config.task_deadline);
  auto read = beside_upkeep(read_worker_response(s.worker->child.output()), s, job, deadline);
  auto reply = co_await std::move(read);
  if (!reply.ok()) {
    auto call = phase_failed(s, job, std::move(reply).error());
    co_return co_await std::move(call);
  }
  if (!*reply) {
    auto call = phase_failed(s, job, exited_error(std::string(kStdoutClosedBeforeResult)));
    co_return co_await std::move(call);
  }

  if (const auto* failed = std::get_if<records::vision::TaskFailed>(&**reply);
      failed && failed->task_id == job.job_id) {
    if (failed->error_code == "onnx_failed") {
      stop_vision_worker(s);
      auto call = record(s, job, {failed->error_code, true, false});
      co_return co_await std::move(call);
    }
    if (failed->error_code == "file_changed") {
      auto call = record(s, job, {failed->error_code, false, true});
      co_return co_await std::move(call);
    }
    auto call = record(s, job, {failed->error_code, false, false});
    co_return co_await std::move(call);
  }
  auto* success = std::get_if<records::vision::TaggingSuccess>(&**reply);
  if (success == nullptr || success->task_id != job.job_id) {
    stop_vision_worker(s);
    auto call = record(s, job, {"worker_protocol", true, false});
    co_return co_await std::move(call);
  }
  auto call = commit(s, job, std::move(*success));
  co_return co_await std::move(call);
}

asio::awaitable<Outcome> run_vision_pass(VisionSupervisor& s) {
  if (s.held_job) {
    jobs::JobLease left = std::move(*s.held_job);
    s.held_job.reset();
    stop_vision_worker(s);
    auto release = record(s, left, {"supervisor_cancelled", true, false});
    auto released = co_await std::move(release);
    if (!released.ok()) co_return Err{std::move(released).error()};
  }

  if (auto checked = jobs::check_vision_enqueue(s.config_digest, jobs::kVisionEnqueueLimit);
      !checked.ok())
    co_return Err{protocol_error(std::move(checked).error().message)};
  auto closure = [digest = s.config_digest](sqlite3* db) {
    return jobs::enqueue_vision_jobs(db, digest, jobs::kVisionEnqueueLimit);
  };
  auto enqueue = storage::catalogue_write(s.storage, std::move(closure));
  if (auto enqueued = co_await std::move(enqueue); !enqueued.ok())
    std::fprintf(stderr, "corvale: image tagging enqueue failed: %s\n",
                 storage::to_string(enqueued.error()).c_str());

  auto claim = [&s, now = wall_ms(s)] {
    return jobs::claim_job_async(s.storage, s.owner, s.config_digest, jobs::kVisionStage, "image",
                                 now, whole_ms(s.config.lease));
  };
  auto claiming = lease_call(std::move(claim));
  auto claimed = co_await std::move(claiming);
  if (!claimed.ok()) co_return Err{to_worker_error(std::move(claimed).error())};
  if (!*claimed) co_return StageOutcome{stage_outcome::Idle{}};
  jobs::JobLease job = std::move(**claimed);

  if (job.attempts > 0 && static_cast<uint64_t>(job.attempts) > s.config.max_attempts) {
    auto call = record(s, job, {"attempt_limit", false, false});
    co_return co_await std::move(call);
  }

  s.held_job = job;
  auto attempt = run_vision_supervisor(s, job);
  auto outcome = co_await std::move(attempt);
  if (outcome.ok()) s.held_job.reset();
  co_return outcome;
}

}  // namespace corvale::worker
