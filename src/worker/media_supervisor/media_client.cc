/*
 * Keeps one media worker process ready and runs one claimed job on it. Control goes from
 * run_media_task through ensure_media_worker, which may replace the process, to the OCR task or
 * the audio stream. The process in `s.worker` and the identity in `s.processor` are separate
 * state: a worker without an identity counts as unusable, and the next ensure call replaces it.
 * Stopping clears both.
 */
#include "worker/media_supervisor/media_client.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/redirect_error.hpp>

#include <string>
#include <utility>
#include <vector>

#include "jobs/audio/standard_transcript_rules.h"
#include "jobs/media_queue/media_queries.h"
#include "jobs/stage/stage_names.h"
#include "scan/path_blob.h"
#include "worker/media_supervisor/audio_stream.h"
#include "worker/media_supervisor/job_task.h"
#include "worker/media_supervisor/media_channel.h"
#include "worker/media_supervisor/ocr_task.h"
#include "worker/supervisor/scanned_stamp.h"

namespace corvale::worker {
namespace {

asio::awaitable<void> timer_sleep(std::chrono::nanoseconds pause) {
  asio::steady_timer timer(co_await asio::this_coro::executor, pause);
  // The wait's error lands in `ec` and is dropped, so a cancelled timer ends the sleep early
  // instead of throwing.
  std::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// The rules are the process-wide standard ones; nothing owns them here.
std::shared_ptr<const jobs::TranscriptRules> standard_rules() {
  return std::shared_ptr<const jobs::TranscriptRules>(&jobs::standard_transcript_rules(),
                                                      [](const jobs::TranscriptRules*) {});
}

}  // namespace

MediaClientDeps process_media_client_deps(HintReader read_hint) {
  MediaClientDeps deps;
  deps.budget = &resources_budget::process_budget();
  deps.markers = &process_asr_markers();
  deps.clock = system_clock();
  deps.read_hint = std::move(read_hint);
  deps.rules = standard_rules();
  deps.sleep = timer_sleep;
  return deps;
}

Result<void, WorkerError> stop_worker(MediaSupervisor& s) {
  // Dropping the child closes its pipes, kills its process group unless it
  // has ended, and reaps it.
  std::optional<WorkerChild> worker = std::move(s.worker);
  // A moved-from optional still holds a value, so the slot has to be emptied explicitly; otherwise
  // `s.worker` would pass as a present worker.
  s.worker.reset();
  s.processor.reset();
  worker.reset();
  return {};
}

asio::awaitable<Result<void, WorkerError>> stop_media_worker(MediaSupervisor& s) {
  co_return stop_worker(s);
}

asio::awaitable<Result<void, WorkerError>> ensure_media_worker(MediaSupervisor& s,
                                                               jobs::JobLease& job,
                                                               const MediaClientDeps& deps) {
  if (s.processor && !s.restart_requested) co_return Result<void, WorkerError>{};
  // Cleared before the start: if that fails, the missing identity is enough to make the next call
  // start a worker.
  s.restart_requested = false;
  CO_TRY(stop_worker(s));
  WorkerSpawn spawn;
  spawn.exe = s.limits.worker_exe;
  spawn.args = {"--worker", "--media-worker"};
  if (s.limits.test_worker) spawn.args.emplace_back("--test-worker");
  spawn.below_normal = deps.markers->asr_on_cpu();
  // Kept from the value used for this start, since the marker may change while the process runs.
  s.started_below_normal = spawn.below_normal;
  auto start = start_worker_child(std::move(spawn));
  CO_TRY(WorkerChild child, co_await std::move(start));
  // The child must be in the slot before Configure, because send_media_request refuses an empty
  // one.
  s.worker.emplace(std::move(child));
  ++s.spawn_count;

  auto configure = send_media_request(s, job, media_request::Configure{s.limits.config});
  CO_TRY(records::MediaResponse reply, co_await std::move(configure));
  if (const auto* failed = std::get_if<records::media::Failed>(&reply))
    co_return Err{WorkerError{worker_error::Initialization{failed->code, failed->message}}};
  auto* ready = std::get_if<records::media::Ready>(&reply);
  if (ready == nullptr || ready->processor.config_digest != s.config_digest)
    co_return Err{protocol_error(std::string(kExpectedMatchingIdentity))};
  s.processor = std::move(ready->processor);
  co_return Result<void, WorkerError>{};
}

asio::awaitable<Result<MediaTaskOutcome, WorkerError>> run_media_task(
    MediaSupervisor& s, jobs::JobLease& job, const MediaClientDeps& deps) {
  // Taken before the lookup, the stamp check and a possible worker start, so an audio job's start
  // instant includes their time.
  const Clock::Monotonic start = deps.clock->monotonic();
  auto media = job_task([&storage = s.storage, file = job.file_id] {
    return jobs::media_of(storage, file);
  });
  CO_TRY(std::optional<int64_t> media_id, co_await std::move(media));
  auto stamp = check_scanned_stamp(job);
  CO_TRY(co_await std::move(stamp));
  auto ensure = ensure_media_worker(s, job, deps);
  CO_TRY(co_await std::move(ensure));
  if (s.crash_hook) {
    // Cleared before the request, so the expected channel error, which CO_TRY returns, does not
    // leave the hook set for the next job.
    s.crash_hook = false;
    auto crash = send_media_request(s, job, media_request::CrashForTest{});
    CO_TRY(co_await std::move(crash));
    co_return Err{protocol_error(std::string(kCrashRequestReturned))};
  }
  const std::string blob = scan::encode_path_blob(job.path);
  std::vector<uint8_t> path(blob.begin(), blob.end());
  // A copy, because send_media_request clears `s.processor` on a failure while the task may still
  // be using the identity.
  CO_TRY(records::ProcessorInfo processor, missing_processor_error(s.processor));
  if (job.stage == jobs::kOcrStage) {
    auto task = run_ocr_task(s, job, std::move(path), processor);
    co_return co_await std::move(task);
  }
  auto stream = run_audio_stream(s, job, std::move(path), processor, start, media_id, deps);
  co_return co_await std::move(stream);
}

}  // namespace corvale::worker
