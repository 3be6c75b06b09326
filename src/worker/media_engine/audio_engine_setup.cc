#include "worker/media_engine/audio_engine_setup.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <variant>

#include "base/diagnostic_line.h"
#include "records/media_fault.h"
#include "worker/asr_markers/asr_markers.h"
#include "worker/media_engine/gpu_trial_guard.h"
#include "worker/media_engine/program_whisper_opener.h"

namespace corvale::worker {

using audio::AsrEngine;
using audio::AudioError;
using audio::WhisperEngineOptions;

AudioSetupDeps process_audio_setup_deps() {
  AudioSetupDeps deps;
  deps.whisper = program_whisper_opener();
  deps.gpu_trial_marker = [] { return asr_gpu_trial_marker(); };
  deps.logical_processors = [] { return std::thread::hardware_concurrency(); };
  deps.diagnostic = [](const std::string& line) { write_diagnostic_line(line); };
  return deps;
}

uint64_t asr_default_threads(unsigned logical_processors) {
  if (logical_processors == 0) return 2;
  return std::min<uint64_t>(logical_processors, 4);
}

namespace {

struct OpenedEngine {
  std::unique_ptr<AsrEngine> engine;
  std::string provider;
};

// The GPU trial of steps 5 and 6: an engine on the GPU, or none (a marker
// left by a crash, or a failure reported on the diagnostic line).
std::optional<OpenedEngine> try_gpu_engine(const records::AsrConfig& asr, uint64_t threads,
                                           const std::string& device, const AudioSetupDeps& deps) {
  const std::optional<std::string> marker = deps.gpu_trial_marker();
  if (marker && marker_file_exists(*marker)) return std::nullopt;
  if (marker) create_marker_file(*marker);

  auto engine = deps.whisper.open(asr, WhisperEngineOptions{threads, true, true});
  Result<void, AudioError> warm =
      engine.ok() ? (*engine)->warm_up() : Result<void, AudioError>(Err{engine.error()});
  if (marker) remove_marker_file(*marker);
  if (!warm.ok()) {
    deps.diagnostic("asr: GPU context or state failed (" + audio::to_string(warm.error()) +
                    "); trying the CPU");
    return std::nullopt;
  }
  return OpenedEngine{std::make_unique<GpuTrialGuard>(std::move(*engine), marker), device};
}

}  // namespace

Result<AudioEngine, MediaEngineFailure> configure_audio_engine(const records::AudioConfig& config,
                                                               const AudioSetupDeps& deps) {
  auto digest = records::recipe_identity_audio(config);
  if (!digest.ok()) return Err{media_engine_failure("config", digest.error().message)};
  const uint64_t threads = asr_default_threads(deps.logical_processors());

  std::optional<OpenedEngine> opened;
  if (std::holds_alternative<records::WhisperConfig>(config.asr)) {
    const std::string device = deps.whisper.device();
    if (device != audio::kWhisperDeviceCpu)
      opened = try_gpu_engine(config.asr, threads, device, deps);
  }
  if (!opened) {
    auto engine = deps.whisper.open(config.asr, WhisperEngineOptions{threads, false, false});
    if (!engine.ok()) {
      return Err{media_engine_failure(records::media::kAsrInitialization, audio::to_string(engine.error()))};
    }
    opened = OpenedEngine{std::move(*engine), std::string(audio::kWhisperDeviceCpu)};
  }

  std::string manifest;
  if (auto written = records::write_audio_config(config, manifest); !written.ok()) {
    return Err{media_engine_failure("config", written.error().message)};
  }
  // Only a Whisper configuration gets this far: the opener refuses a Dummy.
  const auto* whisper = std::get_if<records::WhisperConfig>(&config.asr);
  records::ProcessorInfo processor{
      .id = "asr:" + *digest,
      .engine = "whisper",
      .model_name = "whisper-multilingual",
      .model_revision = whisper ? whisper->model_revision : std::string(),
      .artifact_sha256 = whisper ? whisper->model_sha256 : std::string(),
      .license_spdx = whisper ? whisper->license_spdx : std::string(),
      .config_digest = *digest,
      .provider = std::move(opened->provider),
      .precision = "f32",
      .manifest_json = std::move(manifest),
  };

  std::unique_ptr<AsrEngine> fork_source;
  auto fork = opened->engine->fork();
  if (fork.ok()) {
    fork_source = std::move(*fork);
  } else {
    deps.diagnostic("asr: one chunk at a time (" + audio::to_string(fork.error()) + ")");
  }
  auto pool = std::make_shared<AsrPool>(std::move(opened->engine), std::move(fork_source),
                                        AsrPoolOptions{deps.clock, deps.diagnostic});
  return AudioEngine{std::move(processor), std::move(pool)};
}

}  // namespace corvale::worker
