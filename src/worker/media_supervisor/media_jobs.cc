/*
 * Provides the steps of one media pass: settle a job left held, prepare and queue work, claim a
 * job, attempt it, and stop the worker before a failure is recorded. The steps share `s.held_job`:
 * it is emptied when a job is completed, given back or set aside, while an attempt that ends in
 * AttemptFailed leaves it as it was. An audio job tries its subtitle file first and goes to
 * run_media_task only when that gives no result.
 */
#include "worker/media_supervisor/media_jobs.h"

#include <iostream>
#include <type_traits>
#include <utility>

#include "jobs/lease/claim.h"
#include "jobs/lease/job_time.h"
#include "jobs/lease/lease_upkeep.h"
#include "jobs/media_commit/density_requeue.h"
#include "jobs/media_queue/media_enqueue.h"
#include "jobs/stage/stage_names.h"
#include "records/media_fault.h"
#include "runtime/blocking.h"
#include "storage/awaited.h"
#include "worker/media_supervisor/job_task.h"
#include "worker/media_supervisor/sidecar_road.h"

namespace corvale::worker {

using jobs::StageOutcome;
namespace stage_outcome = jobs::stage_outcome;
namespace {

using Outcome = Result<StageOutcome, WorkerError>;

int64_t now_ms(const MediaSupervisor& s) { return jobs::unix_time_ms(*s.storage.engine().clock); }

void send_completion(const MediaSupervisor& s, int64_t job_id, uint64_t count) {
  if (s.progress) s.progress->send(MediaProgressNotice{job_id, count, true});
}

// Step 2: the OCR stage's own preparation.
asio::awaitable<Result<void, WorkerError>> prepare_ocr(MediaSupervisor& s, const MediaLinkStep& link) {
  // Checked before anything is written: a digest of, say, 63 characters ends the step with no
  // requeue and no link.
  if (s.config_digest.size() != 64)
    co_return Err{to_worker_error(jobs::invalid_value(std::string(kInvalidConfigDigest)))};
  auto closure = [digest = s.config_digest](sqlite3* db) {
    return jobs::requeue_ocr_density_cap(db, digest);
  };
  auto write = storage::catalogue_write_again(s.storage, std::move(closure));
  auto requeued = co_await std::move(write);
  if (!requeued.ok()) co_return Err{job_call_error(std::move(requeued).error())};
  auto linked = link();
  co_return co_await std::move(linked);
}

// The subtitle file beside the track, read on the blocking pool; a read
// that fails in itself counts as none, and a file the parser refuses is
// named on standard error and counts as none.
asio::awaitable<std::optional<audio::SidecarSubtitles>> read_sidecar(const MediaJobDeps& deps,
                                                                     int64_t job_id,
                                                                     std::string path) {
  std::optional<audio::SidecarSubtitles> found;
  try {
    auto read = runtime::run_blocking(
        [&read_sidecar = deps.read_sidecar, path = std::move(path)] { return read_sidecar(path); });
    auto looked = co_await std::move(read);
    if (looked.ok()) {
      found = std::move(looked).value();
    } else {
      std::cerr << "media analysis audio job " << job_id << ": subtitle file ignored ("
                << looked.error().message << "); transcribing instead\n";
    }
  } catch (const runtime::BlockingTaskFailed&) {
    found.reset();
  }
  co_return found;
}

// No recogniser: the job waits, set aside, for one to be configured.
asio::awaitable<Outcome> set_aside(MediaSupervisor& s, const jobs::JobLease& job) {
  // `at` is computed here, before the task waits for a pool thread, and `job` is only referenced,
  // so it must live until the await ends.
  auto call = job_task([&storage = s.storage, &job, at = now_ms(s)] {
    return jobs::set_aside_job(storage, job, jobs::kSpeechModelMissing, at);
  });
  auto done = co_await std::move(call);
  if (!done.ok()) {
    // A lost lease leaves no job of ours to set aside, so it becomes an outcome. Other errors
    // return with `s.held_job` untouched, and a job still held there is left to
    // settle_media_left_over.
    if (!is_lost_lease(done.error())) co_return Err{std::move(done).error()};
    s.held_job.reset();
    co_return StageOutcome{stage_outcome::LeaseLost{job.job_id}};
  }
  s.held_job.reset();
  co_return StageOutcome{stage_outcome::Yielded{job.job_id, 0}};
}

}  // namespace

MediaJobDeps process_media_job_deps(HintReader read_hint) {
  return MediaJobDeps{process_media_client_deps(std::move(read_hint)),
                      audio::read_sidecar_subtitles};
}

// Turns an attempt's error into the code and outcome to record. Only an Initialization error can
// yield a fault other than Other; an outcome not set here keeps MediaFailure's default.
MediaFailure media_failure(const WorkerError& error, int64_t attempts, uint64_t max_attempts) {
  using records::media::MediaFault;
  MediaFailure f;
  MediaFault fault = MediaFault::Other;
  if (std::holds_alternative<worker_error::Pipe>(error) ||
      std::holds_alternative<worker_error::Exited>(error)) {
    f.code = "worker_crash";
  } else if (std::holds_alternative<worker_error::Timeout>(error)) {
    f.code = "worker_timeout";
  } else if (const auto* init = std::get_if<worker_error::Initialization>(&error)) {
    f.code = init->code;
    fault = records::media::media_fault(init->code);
    // An engine that cannot be used blocks the job whatever its attempt count, hence the return
    // ahead of the budget test below.
    if (fault == MediaFault::EngineUnusable || fault == MediaFault::EngineStartFailed) {
      f.outcome = jobs::FailOutcome::Blocked;
      if (fault == MediaFault::EngineStartFailed) f.fault = jobs::StageFault::EngineStartFailed;
      return f;
    }
  } else {
    f.code = "media_result_error";
  }
  // Undecodable media fails at its first attempt, other errors once the budget is used: with
  // max_attempts 3, a timeout at attempts 2 keeps the default outcome and at 3 gives Failed. The
  // sign test keeps a negative count from becoming a huge unsigned one.
  if (fault == MediaFault::Undecodable ||
      (attempts >= 0 && static_cast<uint64_t>(attempts) >= max_attempts))
    f.outcome = jobs::FailOutcome::Failed;
  return f;
}

asio::awaitable<Result<void, WorkerError>> retire_media_worker(MediaSupervisor& s,
                                                               const AsrMarkers& markers) {
  // Read before stop_worker empties the slot. The GPU trial marker is removed only for a worker
  // that was still running; one that had ended by itself leaves its marker in place.
  const bool running = s.worker.has_value() && !s.worker->has_exited();
  CO_TRY(stop_worker(s));
  if (running) {
    if (auto marker = markers.gpu_trial_marker()) remove_marker_file(*marker);
  }
  co_return Result<void, WorkerError>{};
}

StageStep<void> fail_media_job(MediaSupervisor& s, const jobs::JobLease& job,
                               jobs::FailOutcome outcome, std::string code) {
  auto call =
      job_task([&storage = s.storage, &job, outcome, code = std::move(code), at = now_ms(s)] {
        return jobs::fail_job(storage, job, outcome, code, at, kMediaRetryDelayMs);
      });
  co_return co_await std::move(call);
}

// Step 1: the job an earlier pass left held.
StageStep<void> settle_media_left_over(MediaSupervisor& s, const MediaJobDeps& deps) {
  if (!s.held_job) co_return Result<void, WorkerError>{};
  jobs::JobLease left = std::move(*s.held_job);
  s.held_job.reset();
  // The worker goes before the job is recorded: it may still be busy with the abandoned request,
  // and its late reply would otherwise wait on the pipe for the next request to read.
  auto retire = retire_media_worker(s, *deps.client.markers);
  CO_TRY(co_await std::move(retire));
  // The interrupted attempt counts: with max_attempts 3, a lease at attempts 3 is Failed and one
  // at 2 is Queued again.
  const jobs::FailOutcome outcome =
      left.attempts >= 0 && static_cast<uint64_t>(left.attempts) >= s.limits.max_attempts
          ? jobs::FailOutcome::Failed
          : jobs::FailOutcome::Queued;
  auto failed = fail_media_job(s, left, outcome, std::string(kCancelledExchange));
  auto recorded = co_await std::move(failed);
  // A lost lease leaves nothing to record and counts as settled. After another error the lease
  // goes back into the slot, so a later pass can try again.
  if (!recorded.ok() && !is_lost_lease(recorded.error())) {
    s.held_job = std::move(left);
    co_return Err{std::move(recorded).error()};
  }
  co_return Result<void, WorkerError>{};
}

// Steps 2 and 3: the OCR stage's own preparation, then the enqueue.
StageStep<void> prepare_media_jobs(MediaSupervisor& s, std::string_view stage, bool ocr,
                                   const MediaLinkStep& link) {
  if (ocr) {
    auto prepare = prepare_ocr(s, link);
    CO_TRY(co_await std::move(prepare));
  }
  // An enqueue past its write budget (on each of its tries, its windows
  // already at their floor) queues nothing new this pass; the jobs already
  // waiting are still claimed, and the next pass queues again.
  auto enqueue = job_task([&storage = s.storage, stage, &digest = s.config_digest,
                           &windows = s.audio_windows] {
    return jobs::enqueue_media_jobs(storage, stage, digest, windows);
  });
  auto queued = co_await std::move(enqueue);
  if (!queued.ok()) {
    if (!is_overrun(queued.error())) co_return Err{std::move(queued).error()};
    std::cerr << "media analysis " << stage << ": new jobs not queued this pass ("
              << to_string(queued.error()) << "); the waiting ones go on\n";
  }
  co_return Result<void, WorkerError>{};
}

// Step 4.
StageStep<std::optional<jobs::JobLease>> claim_media_job(MediaSupervisor& s,
                                                         const jobs::ClaimScope& scope,
                                                         std::string_view stage,
                                                         std::string_view kind) {
  // The pool task borrows scope, stage and kind, so the caller keeps them alive until it answers.
  // The lease found is returned without being put into `s.held_job`.
  auto call = job_task([&s, &scope, stage, kind, at = now_ms(s), lease = whole_ms(s.limits.lease)] {
    return jobs::claim_job(s.storage, scope, s.owner, s.config_digest, stage, kind, at, lease);
  });
  co_return co_await std::move(call);
}

// Steps 5 to 7: the sidecar road, the attempt budget and the worker's task.
StageStep<AttemptEnd> run_media_attempt(MediaSupervisor& s, const MediaJobDeps& deps,
                                        jobs::JobLease& job, const MediaLinkStep& link) {
  if (job.stage == jobs::kAudioStage) {
    auto look = read_sidecar(deps, job.job_id, job.path);
    std::optional<audio::SidecarSubtitles> found = co_await std::move(look);
    if (found) {
      auto road = run_sidecar_road(s, job, std::move(*found), deps.client);
      SidecarEnd end = co_await std::move(road);
      if (const auto* done = std::get_if<sidecar_end::Committed>(&end)) {
        s.held_job.reset();
        send_completion(s, job.job_id, done->groups);
        co_return AttemptEnd{StageOutcome{stage_outcome::Completed{job.job_id, done->groups}}};
      }
      // A failed road ends the attempt; only the Transcribe end falls through to the recogniser.
      if (auto* failed = std::get_if<sidecar_end::Failed>(&end))
        co_return AttemptEnd{AttemptFailed{std::move(failed->error)}};
      std::cerr << "media analysis audio job " << job.job_id << ": subtitle file ignored ("
                << to_string(std::get<sidecar_end::Transcribe>(end).error)
                << "); transcribing instead\n";
    }
  }

  // Tested after the sidecar road, so a track with usable subtitles completes even without a
  // recogniser.
  if (!deps.transcribe) {
    auto aside = set_aside(s, job);
    CO_TRY(StageOutcome outcome, co_await std::move(aside));
    co_return AttemptEnd{std::move(outcome)};
  }

  // The attempt has yet to run, so the test is `>` where media_failure uses `>=`: with
  // max_attempts 3, attempts 3 still runs and 4 fails without a request to the worker.
  if (job.attempts > 0 && static_cast<uint64_t>(job.attempts) > s.limits.max_attempts)
    co_return AttemptEnd{AttemptFailed{protocol_error(std::string(kAttemptBudgetExhausted))}};

  auto task = run_media_task(s, job, deps.client);
  auto ran = co_await std::move(task);
  // The task's error is a value for the caller to handle, whereas a failed set-aside or link comes
  // back as the step's own error.
  if (!ran.ok()) co_return AttemptEnd{AttemptFailed{std::move(ran).error()}};
  // Released before the link step, so an error there does not leave a finished job held, which
  // settle_media_left_over would treat as a cancelled exchange.
  s.held_job.reset();
  if (ran->yielded)
    co_return AttemptEnd{StageOutcome{stage_outcome::Yielded{job.job_id, ran->chunks}}};
  if (job.stage == jobs::kOcrStage) {
    auto linked = link();
    CO_TRY(co_await std::move(linked));
  }
  send_completion(s, job.job_id, ran->chunks);
  co_return AttemptEnd{StageOutcome{stage_outcome::Completed{job.job_id, ran->chunks}}};
}

// Step 8, before the failure is recorded: the line, and the worker stopped.
StageStep<std::optional<StageOutcome>> before_media_record(MediaSupervisor& s,
                                                           std::string_view stage,
                                                           const jobs::JobLease& job,
                                                           const WorkerError& error) {
  // The line is written first, so the error is reported even if the stop fails. stop_worker,
  // unlike retire_media_worker, leaves a GPU trial marker alone. The empty optional means this
  // step has no outcome of its own.
  std::cerr << "media analysis " << stage << " job " << job.job_id << ": " << to_string(error)
            << "\n";
  CO_TRY(stop_worker(s));
  co_return std::optional<StageOutcome>{};
}

}  // namespace corvale::worker
