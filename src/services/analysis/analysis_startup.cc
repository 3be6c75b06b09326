#include "services/analysis/analysis_startup.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "services/analysis/image_analysis.h"
#include "services/analysis/media_analysis_tasks.h"
#include "runtime/blocking.h"

namespace corvale::services {

asio::awaitable<void> start_analysis_tasks(AnalysisContext context, std::string manifest_path,
                                           std::shared_ptr<translation::AsrPack> pack,
                                           AnalysisEnv env) {
  env.load_pace(context.storage);

  // A load that throws is a failed load task; it is caught on the pool.
  using Loaded = std::optional<Result<models::ModelManifest, models::ManifestError>>;
  // Named, not a temporary of the awaiting expression: its captures must
  // live exactly once across the suspension.
  auto load = [load = env.load_manifest, manifest_path]() -> Loaded {
    try {
      return load(manifest_path);
    } catch (...) {
      return std::nullopt;
    }
  };
  Loaded loaded = co_await runtime::run_blocking(std::move(load));
  // Without a manifest there is no recogniser, but the subtitle files
  // beside wanted tracks are still read: the audio task runs sidecar-only
  // (and takes the speech-recognition pack once it is enabled).
  if (!loaded) {
    context.report_analysis_error(kAiConfigFailed);
    env.spawn(run_audio_analysis(context, env, std::nullopt, pack), "audio analysis");
    co_return;
  }
  if (!loaded->ok()) {
    // No manifest file at all is a fresh install's state, where nothing was
    // ever downloaded: nothing to warn about. A manifest that is there but
    // holds no model, or cannot be read, is.
    std::error_code ec;
    const bool fresh = loaded->error() == models::ManifestError::Missing &&
                       !std::filesystem::exists(manifest_path, ec);
    if (!fresh) context.report_analysis_error(models::manifest_error_code(loaded->error()));
    env.spawn(run_audio_analysis(context, env, std::nullopt, pack), "audio analysis");
    co_return;
  }
  models::ModelManifest manifest = std::move(*loaded).value();

  if (manifest.vision) {
    records::ModelConfig vision = *manifest.vision;
    if (vision.provider == records::ExecutionProvider::Auto && env.low_memory())
      vision.provider = records::ExecutionProvider::Cpu;
    env.spawn(run_image_analysis(context, env, records::TaggerConfig(std::move(vision))),
              "image analysis");
  }
  if (manifest.ocr)
    env.spawn(run_cover_ocr_analysis(context, env, records::OcrConfig(*manifest.ocr)),
              "cover OCR analysis");
  env.spawn(run_audio_analysis(context, env, manifest.audio, pack), "audio analysis");
}

void spawn_analysis_task(AnalysisContext context, std::string manifest_path,
                         std::shared_ptr<translation::AsrPack> pack, AnalysisEnv env) {
  auto spawn = env.spawn;
  spawn(start_analysis_tasks(std::move(context), std::move(manifest_path), std::move(pack),
                             std::move(env)),
        "analysis start-up");
}

}  // namespace corvale::services
