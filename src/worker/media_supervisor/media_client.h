// The media worker client: the desktop side of one media supervisor's
// worker process. It starts and configures the worker when needed, runs one
// claimed job on it per call (an OCR task here, an audio job through
// audio_stream.h), checks and commits the results, and stops the process.
// Every request goes through send_media_request (media_channel.h).
//
// run_media_task(supervisor, job, deps), in order (the first error ends the
// task and is returned):
//   1. the task's start instant (deps.clock's monotonic time);
//   2. jobs::media_of(job.file_id) on a blocking task;
//   3. check_scanned_stamp(job);
//   4. ensure_media_worker;
//   5. with the crash hook set: the hook is cleared and CrashForTest sent;
//      a reply is Protocol "crash request unexpectedly returned", a channel
//      error (normally Exited) is returned unchanged;
//   6. the job's path as its path blob;
//   7. without a processor identity: Protocol "missing processor";
//   8. stage "ocr": the OCR task below; any other: run_audio_stream.
//
// ensure_media_worker(supervisor, job, deps): a held identity without a
// restart request keeps the running worker and sends nothing. Otherwise the
// restart request is cleared, stop_worker runs, and the worker is started:
// supervisor.limits.worker_exe with "--worker" "--media-worker" (and
// "--test-worker" in test mode), at below-normal priority (niceness 10)
// when deps.markers says speech recognition runs on the processor
// (recorded as started_below_normal). A failed start is the Pipe kind; the
// new worker goes into the slot (spawn_count + 1) and gets Configure with
// the supervisor's configuration: Ready whose config_digest equals the
// supervisor's digest byte for byte stores the identity; Failed is
// Initialization(code, message); any other reply, a Ready with another
// digest among them, is Protocol "expected matching media worker
// identity". A worker that failed Configure stays in the slot without an
// identity, so the next task replaces it.
//
// The OCR task: Ocr(task_id = job id, path, the supervisor's digest); the
// reply must be OcrDone for this job id (Failed: Initialization; anything
// else, OcrDone of another task among them: Protocol "unexpected OCR
// response"); then check_scanned_stamp again; the time of the result;
// records::check_ocr_lines (its text as InvalidValue);
// jobs::check_processor_identity; the stage must be "ocr" and elapsed_ms fit
// a signed 64-bit integer, else InvalidValue "OCR job/result mismatch"; the
// product-code evidence of the path and the lines (the agreed code, the
// path code, the candidate rows); lines + candidate rows of 221 or more is
// InvalidValue "OCR evidence batch exceeds row budget"; then one 500 ms
// write (jobs::commit_ocr_result). Outcome: chunks 0, not yielded.
//
// stop_worker(supervisor): empties the slot and clears the identity; a
// worker still running is killed (its process group) and reaped, one that
// has ended is only reaped. stop_media_worker is the same for the job loop.
// The supervisor never sends Shutdown.
//
// The worker stays in the slot whatever run_media_task returns; stopping it
// after an error is the job loop's decision.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "jobs/audio/transcript_rules.h"
#include "jobs/lease/job_lease.h"
#include "resources_budget/budget.h"
#include "storage/storage.h"
#include "worker/asr_markers/asr_markers.h"
#include "worker/protocol/worker_error.h"
#include "worker/supervisor/supervisors.h"

namespace corvale::worker {

inline constexpr std::string_view kCrashRequestReturned = "crash request unexpectedly returned";
inline constexpr std::string_view kExpectedMatchingIdentity =
    "expected matching media worker identity";
inline constexpr std::string_view kUnexpectedOcrResponse = "unexpected OCR response";
inline constexpr std::string_view kOcrJobResultMismatch = "OCR job/result mismatch";
inline constexpr std::string_view kOcrRowBudgetExceeded = "OCR evidence batch exceeds row budget";
// OCR lines plus candidate rows one OCR commit may write.
inline constexpr size_t kOcrRowBudget = 220;

// The result of one successful media task.
struct MediaTaskOutcome {
  uint64_t chunks = 0;   // OCR: 0; audio: Eof's count, or the next index when given back
  bool yielded = false;  // the audio job went back to the queue
  friend bool operator==(const MediaTaskOutcome&, const MediaTaskOutcome&) = default;
};

// The names of a file's work as one prompt hint for speech recognition, or
// none; an error text when they cannot be read (the stream then opens
// without a hint).
using HintReader = std::function<asio::awaitable<Result<std::optional<std::string>, std::string>>(
    const storage::Storage&, int64_t file_id)>;
// One pacing sleep of the audio stream (at most one heartbeat interval).
using PacingSleep = std::function<asio::awaitable<void>(std::chrono::nanoseconds)>;

// What the client uses beyond its supervisor; tests replace members.
struct MediaClientDeps {
  resources_budget::ResourceBudget* budget = nullptr;
  AsrMarkers* markers = nullptr;
  std::shared_ptr<const Clock> clock;  // monotonic time: active time and pacing
  HintReader read_hint;
  std::shared_ptr<const jobs::TranscriptRules> rules;  // the chunk commit's text rules
  PacingSleep sleep;
  // Sets the library progress's analysis_error to `code` and publishes it:
  // where a failure that ends no job still reaches the user. Empty: not
  // reported (the diagnostic line stays).
  std::function<void(std::string_view code)> report_analysis_error;
};

// The process-wide budget and markers, the system clock, the work's names
// through `read_hint` (the desktop passes the glossary's speech-recognition
// hint), the standard transcript rules and a timer sleep; no report (the
// analysis task fills it from its host).
MediaClientDeps process_media_client_deps(HintReader read_hint);

asio::awaitable<Result<MediaTaskOutcome, WorkerError>> run_media_task(MediaSupervisor& supervisor,
                                                                      jobs::JobLease& job,
                                                                      const MediaClientDeps& deps);

asio::awaitable<Result<void, WorkerError>> ensure_media_worker(MediaSupervisor& supervisor,
                                                               jobs::JobLease& job,
                                                               const MediaClientDeps& deps);

Result<void, WorkerError> stop_worker(MediaSupervisor& supervisor);
asio::awaitable<Result<void, WorkerError>> stop_media_worker(MediaSupervisor& supervisor);

}  // namespace corvale::worker
