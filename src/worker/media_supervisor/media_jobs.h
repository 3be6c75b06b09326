// The media stage's hooks: the steps of one pass of work for a media
// supervisor (speech recognition, stage "audio", or OCR, stage "ocr", by its
// configuration), and the retirement of its worker. The stage runner
// assembles them into a pass (services/media/media_stage.h, run_media_jobs);
// the steps below are numbered as that pass runs them.
//
// settle_media_left_over(s, deps), step 1: a job left held by an earlier
//   pass (abandoned by its caller, or ended by an error while stopping the
//   worker or recording the failure) is settled: retire_media_worker (its
//   error ends the pass, the job is gone from the slot), then fail_job
//   "cancelled_exchange", 250 ms, failed once its attempts reached
//   max_attempts, else queued; never blocked. A lost lease there is
//   ignored; any other error puts the job back and ends the pass;
// prepare_media_jobs(s, stage, ocr), steps 2 and 3:
//   2. OCR only: the digest must be 64 characters (Job InvalidValue
//      "invalid config digest"); requeue_ocr_density_cap in one 50 ms write;
//      the link step (the "catalog.link" stage, which the pass hands in:
//      MediaLinkStep). Errors end the pass;
//   3. enqueue_media_jobs of the stage; its error ends the pass;
// claim_media_job(s, scope, stage, kind), step 4: claim_job with `scope`,
//   kind "audio" or "image", for `lease` in whole ms: none is Idle; a job is
//   held (s.held_job) until its outcome is recorded;
// run_media_attempt(s, deps, job), steps 5 to 7:
//   5. stage "audio" only: a subtitle file beside the track goes the sidecar
//      road (sidecar_road.h). Committed: Completed(groups). Transcribe: the
//      line "media analysis audio job <id>: subtitle file ignored (<error>);
//      transcribing instead" and the worker takes over. Failed: the
//      attempt failed with that error (step 8; a lost lease: LeaseLost);
//   6. attempts above max_attempts: Protocol "attempt budget exhausted"
//      (step 8) without the worker;
//   7. run_media_task: yielded is Yielded(chunks); otherwise, for OCR,
//      the link step again (its error ends the pass), then
//      Completed(chunks). A lost lease retires the worker: LeaseLost;
// before_media_record(s, stage, job, error) and fail_media_job, step 8: a
//   failed attempt: the line "media analysis <stage> job <id>: <error>",
//   stop_worker (never the marker), then fail_job with the code and outcome
//   of media_failure and 250 ms: Retry, Failed or Blocked (LeaseLost on a
//   lost lease). A stop or fail_job error ends the pass, job still held.
// Every completed job sends (job, count, finished) on the progress channel;
// sending never fails the pass.
//
// Code of a failed attempt: Pipe and Exited "worker_crash"; Timeout
// "worker_timeout"; Initialization its code; anything else
// "media_result_error". Outcome, first rule that applies, by the
// Initialization code's fault (records/media_fault.h): Blocked for
// EngineUnusable (model_missing, runtime_missing, model_integrity,
// invalid_model_config) and for EngineStartFailed (asr_initialization, whose
// Blocked outcome carries the StageFault EngineStartFailed; every other
// failure's fault is Other); Failed for Undecodable ("decode",
// "decode_failed"); Failed once attempts reached max_attempts; else Queued.
//
// retire_media_worker(s, markers): notes whether the worker is still
// running, stop_worker, and after a successful stop of a running worker
// removes the GPU trial marker (a worker that dies inside a GPU attempt
// leaves it so that the next one goes straight to the processor; a worker
// stopped after an error or crash keeps it for the same reason).
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "audio/sidecar/sidecar_files.h"
#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "jobs/lease/lease_upkeep.h"
#include "jobs/stage/stage_outcome.h"
#include "worker/asr_markers/asr_markers.h"
#include "worker/media_supervisor/media_client.h"
#include "worker/protocol/worker_error.h"
#include "worker/supervisor/stage_hooks.h"
#include "worker/supervisor/supervisors.h"

namespace corvale::worker {

inline constexpr std::string_view kCancelledExchange = "cancelled_exchange";
inline constexpr std::string_view kAttemptBudgetExhausted = "attempt budget exhausted";
inline constexpr std::string_view kInvalidConfigDigest = "invalid config digest";
inline constexpr int64_t kMediaRetryDelayMs = 250;

// The user's subtitle files beside a media file, none without one; the
// parser's error for a file it refuses.
using SidecarReader = std::function<Result<std::optional<audio::SidecarSubtitles>,
                                           audio::SubtitleError>(const std::string& media_path)>;

struct MediaJobDeps {
  MediaClientDeps client;
  SidecarReader read_sidecar;
  // False while no speech recogniser is configured: an audio job that no
  // subtitle file settles is set aside (jobs::set_aside_job with
  // jobs::kSpeechModelMissing) instead of going to a worker, and the pass
  // returns Yielded with count 0.
  bool transcribe = true;
};

// process_media_client_deps(read_hint) and audio::read_sidecar_subtitles.
MediaJobDeps process_media_job_deps(HintReader read_hint);

// The job code and the outcome of a failed attempt of a job claimed with
// `attempts` (the table above).
using MediaFailure = StageFailure;
MediaFailure media_failure(const WorkerError& error, int64_t attempts, uint64_t max_attempts);

// The OCR stage's link step: the "catalog.link" stage run to its end for
// the supervisor's owner and digest. The pass that assembles the hooks
// hands it in, since that stage runs on the stage runner too.
using MediaLinkStep = std::function<StageStep<void>()>;

// The hooks (the table above).
StageStep<void> settle_media_left_over(MediaSupervisor& supervisor, const MediaJobDeps& deps);
StageStep<void> prepare_media_jobs(MediaSupervisor& supervisor, std::string_view stage, bool ocr,
                                   const MediaLinkStep& link);
StageStep<std::optional<jobs::JobLease>> claim_media_job(MediaSupervisor& supervisor,
                                                         const jobs::ClaimScope& scope,
                                                         std::string_view stage,
                                                         std::string_view kind);
StageStep<AttemptEnd> run_media_attempt(MediaSupervisor& supervisor, const MediaJobDeps& deps,
                                        jobs::JobLease& job, const MediaLinkStep& link);
StageStep<std::optional<jobs::StageOutcome>> before_media_record(MediaSupervisor& supervisor,
                                                                 std::string_view stage,
                                                                 const jobs::JobLease& job,
                                                                 const WorkerError& error);
StageStep<void> fail_media_job(MediaSupervisor& supervisor, const jobs::JobLease& job,
                               jobs::FailOutcome outcome, std::string code);

asio::awaitable<Result<void, WorkerError>> retire_media_worker(MediaSupervisor& supervisor,
                                                               const AsrMarkers& markers);

}  // namespace corvale::worker
