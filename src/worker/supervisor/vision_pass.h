// The image-tagging stage's hooks: the steps of one pass of the vision
// supervisor and the attempt it runs on a job. The stage runner assembles
// them into a pass (services/vision/vision_stage.h: run_vision_pass, and
// run_vision_supervisor for one attempt on a job already claimed); the steps
// are numbered as that pass runs them: 1 settle_vision_left_over, 2
// prepare_vision_jobs, 3 claim_vision_job, 4 vision_over_limit, 5
// run_vision_attempt, with before_vision_record, vision_failure_record,
// vision_failure and write_vision_failure (vision_worker.h) for a failed
// attempt and stop_vision_worker for a lost lease.
//
// The pass, in order:
//   1. a job still held from an earlier pass (its attempt ended with an
//      error) is released: the worker is stopped and the job recorded as
//      "supervisor_cancelled", retryable (the attempt counts). An error of
//      the release ends the pass;
//   2. the config digest must be 64 hexadecimal characters (Protocol
//      "expected a 64-character config digest"); then enqueue_vision_jobs
//      with the limit 256 as one write with a 50 ms budget. A failed enqueue
//      (over its budget on a large library, say) is written to standard
//      error and the pass goes on: jobs already queued still run;
//   3. claim_job_async of a "vision.wd14" job of kind "image" under the
//      owner identity and digest, for `lease`; none: Idle;
//   4. a job claimed more often than max_attempts is failed with
//      "attempt_limit" without touching the worker;
//   5. otherwise the job is held while run_vision_supervisor runs; an
//      outcome empties the slot, an error leaves the job held for step 1.
//
// run_vision_supervisor(s, job): the attempt. The start phase
// (ensure_vision_worker bounded by startup_deadline) and the task phase
// (the reply, bounded by task_deadline from the end of the write) each run
// beside attempt_upkeep (heartbeat, playback poll); the request write is
// bounded by `heartbeat`. The request is CrashForTest when the crash hook
// is set (the hook is cleared), otherwise vision_tagging_request of the
// job's path. Outcomes:
//   phase failure  PlaybackPriority: worker stopped, job requeued without
//                  counting the attempt (Yielded; LeaseLost on a lost lease);
//                  a lost lease: worker stopped, LeaseLost; anything else:
//                  worker stopped and the failure recorded:
//                    Json, Protocol                 "worker_protocol", retry
//                    Timeout                        "worker_timeout", retry
//                    Initialization runtime_missing or model_missing
//                                                   its code, blocks
//                    Initialization, another code   its code, retry
//                    anything else                  "worker_crash", retry
//                  (the output ending before the reply is Exited
//                  "stdout closed before task result")
//   TaskFailed of the job   "onnx_failed": worker stopped, retry;
//                  "file_changed": blocks (the FileChanged fault), worker
//                  kept; any other code:
//                  fails, worker kept
//   another reply, or another task_id: worker stopped, "worker_protocol"
//   TaggingSuccess  the file must still have the job's size and
//                  modification time ("file_changed", blocks with the
//                  FileChanged fault, worker kept); the identity must be there (else the error
//                  Protocol "missing processor", not recorded); the result
//                  checks of vision_result.h (failure: worker stopped,
//                  "invalid_result", fails); then commit_vision_result in one
//                  write with a 500 ms budget: Completed, LeaseLost on a lost
//                  lease, any other storage failure the error (not recorded).
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <optional>
#include <string_view>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "worker/protocol/worker_error.h"
#include "worker/supervisor/stage_hooks.h"
#include "worker/supervisor/supervisors.h"
#include "worker/supervisor/vision_worker.h"

namespace corvale::worker {

inline constexpr std::string_view kStdoutClosedBeforeResult = "stdout closed before task result";
inline constexpr std::string_view kNoChild = "no child";

// The hooks (the steps above).
StageStep<void> settle_vision_left_over(VisionSupervisor& s);
StageStep<void> prepare_vision_jobs(VisionSupervisor& s);
StageStep<std::optional<jobs::JobLease>> claim_vision_job(VisionSupervisor& s);
std::optional<StageFailure> vision_over_limit(const VisionSupervisor& s, const jobs::JobLease& job);
StageStep<AttemptEnd> run_vision_attempt(VisionSupervisor& s, jobs::JobLease& job);
StageStep<std::optional<jobs::StageOutcome>> before_vision_record(VisionSupervisor& s,
                                                                  jobs::JobLease& job,
                                                                  const WorkerError& error);

// The failure record of a phase failure other than playback and a lost
// lease (the table above).
FailureRecord vision_failure_record(const WorkerError& error);

}  // namespace corvale::worker
