// What the background analysis tasks use of the process, gathered so that
// tests can replace every piece: the clock and sleeps, the resource budget,
// the translation stage's signals, the worker supervisors (behind small
// drivers), the digest slot, the speech-recognition epoch and pack, and the
// diagnostic line sink (standard error).
//
// process_analysis_env(worker_exe) wires the real ones: the process budget
// (asynchronous waits resumed on the task's executor), runtime timers, the
// process-wide digest slot and epoch, the translation stage's resync flag,
// wake signal and transcribed-job set, and supervisors built with the
// application's timing over `worker_exe`.
#pragma once  // Map: docs/architecture.md#services

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "models/model_manifest.h"
#include "records/audio_config.h"
#include "records/tagger_config.h"
#include "resources_budget/asr_epoch.h"
#include "resources_budget/budget.h"
#include "services/analysis/analysis_context.h"
#include "shared/media_config_digest.h"
#include "translation/pack/model_packs.h"
#include "worker/media_supervisor/media_jobs.h"
#include "worker/protocol/worker_error.h"
#include "worker/supervisor/supervisors.h"
#include "worker/supervisor/vision_worker.h"

namespace corvale::services {

// The image task's view of its vision supervisor.
struct VisionDriver {
  // One cycle: release of an interrupted job, enqueue, claim, run.
  std::function<asio::awaitable<Result<jobs::StageOutcome, worker::WorkerError>>()> run_pass;
  // Shutdown within the grace time, else the kill; nothing without a worker.
  std::function<asio::awaitable<void>()> shutdown_worker;
};

// A media task's view of its media supervisor.
struct MediaDriver {
  std::string config_digest;
  std::function<bool()> worker_running;
  // Stops the worker process (its kill errors are the driver's to log).
  std::function<asio::awaitable<void>()> stop_worker;
  std::function<asio::awaitable<Result<jobs::StageOutcome, worker::WorkerError>>(jobs::ClaimScope)>
      run_jobs;
  // A fresh subscription to the supervisor's progress notices: each call of
  // the returned function gives the next notice, none when there is none
  // (lost notices are skipped).
  std::function<std::function<std::optional<worker::MediaProgressNotice>()>()> subscribe;
};

using NanoSleep = std::function<asio::awaitable<void>(std::chrono::nanoseconds)>;

struct AnalysisEnv {
  std::shared_ptr<const Clock> clock;
  NanoSleep sleep;
  // The pause between two looks at the progress notices while a media job
  // runs (a real timer even in tests: the job run must get its turn).
  NanoSleep notice_poll_sleep;
  std::function<bool()> low_memory;
  std::function<bool()> energy_saver;
  std::function<asio::awaitable<resources_budget::BudgetPermit>()> wait_for_budget;
  std::function<
      asio::awaitable<std::pair<resources_budget::BudgetPermit, resources_budget::ForegroundGate>>()>
      wait_for_budget_paced;
  std::function<resources_budget::ForegroundGate()> foreground_gate;
  std::function<int64_t()> subtitle_focus;
  // Waits for the media-analysis wake-up at most `timeout`; true when woken.
  std::function<asio::awaitable<bool>(std::chrono::nanoseconds)> wait_media_wake;
  // The translation stage: resync flag then wake-up; a transcribed job id.
  std::function<void()> wake_translation_stage;
  std::function<void(int64_t job_id)> note_transcribed_media;
  std::function<asio::awaitable<bool>(storage::Storage, std::string digest)> subtitle_audio_pending;
  std::function<void(std::string_view line)> diagnostic;

  // Supervisors. build_vision's error text is logged by nobody: the task
  // reports "analysis_image_config".
  std::function<Result<VisionDriver, worker::WorkerError>(const storage::Storage&,
                                                          records::TaggerConfig)>
      build_vision;
  // load_media_analysis_config: reports its own failure (see its header).
  std::function<std::optional<MediaDriver>(const AnalysisContext&, worker::MediaWorkerConfig)>
      build_media;
  // The sidecar-only supervisor (worker::load_sidecar_only_supervisor), for
  // the audio task while no recogniser is configured; reports its own
  // failure like build_media.
  std::function<std::optional<MediaDriver>(const AnalysisContext&)> build_sidecar_media;

  shared::MediaConfigDigestSlot* digest_slot = nullptr;
  resources_budget::AsrSetupEpoch* epoch = nullptr;
  std::function<asio::awaitable<bool>(const translation::AsrPack&)> pack_enabled;
  std::function<records::AudioConfig(const translation::AsrPack&, const records::AudioConfig&)>
      pack_config;

  // The start-up's own steps.
  std::function<void(const storage::Storage&)> load_pace;
  // Runs on the blocking pool; an exception there is a failed load task.
  std::function<Result<models::ModelManifest, models::ManifestError>(const std::string& path)>
      load_manifest;
  std::function<void(asio::awaitable<void> task, std::string_view label)> spawn;
};

AnalysisEnv process_analysis_env(std::string worker_exe);

}  // namespace corvale::services
