/*
 * Chooses the configuration for a media driver, builds the driver and hands it to the shared job
 * loop. The cover OCR task does this once, with a stop check that stays false, while the audio
 * task repeats it whenever the epoch moves. Each driver lives in the task's own frame and is lent
 * to the loop, so it must not be replaced before the loop has returned.
 */
#include "services/analysis/media_analysis_tasks.h"

#include <optional>
#include <string>
#include <utility>

#include "services/analysis/media_analysis_loop.h"
#include "resources_budget/asr_epoch.h"

namespace corvale::services {

namespace {

std::optional<std::string> identity_of(const records::AudioConfig& config) {
  auto identity = records::recipe_identity_audio(config);
  if (!identity.ok()) return std::nullopt;
  return std::move(identity).value();
}

// What the pack's recogniser is built over when the manifest has none: the
// recogniser's own defaults, Japanese speech.
records::AudioConfig pack_base_config() {
  records::WhisperConfig whisper;
  whisper.language = "ja";
  return records::AudioConfig{records::AsrConfig(std::move(whisper))};
}

}  // namespace

// If neither identity can be made, the two empty values compare equal and the answer is false.
bool is_high_quality(const records::AudioConfig& in_effect, const records::AudioConfig& manifest) {
  return identity_of(in_effect) != identity_of(manifest);
}

asio::awaitable<void> run_cover_ocr_analysis(AnalysisContext context, AnalysisEnv env,
                                             records::OcrConfig ocr) {
  std::optional<MediaDriver> driver = env.build_media(context, worker::MediaWorkerConfig(std::move(ocr)));
  if (!driver) co_return;
  // The loop is a named local: g++ 12 destroys lambda temporaries of a
  // co_await expression twice.
  auto loop = run_media_analysis_loop(
      context, env, *driver, [] { return false; }, [](jobs::StageFault) { return false; }, false);
  co_await std::move(loop);
}

asio::awaitable<void> run_audio_analysis(AnalysisContext context, AnalysisEnv env,
                                         std::optional<records::AudioConfig> manifest_audio,
                                         std::shared_ptr<translation::AsrPack> pack) {
  for (;;) {
    // Read before the pack's state: a change made while the driver is being built then already
    // differs from this value, and the loop's first stop check leads to a rebuild.
    const uint64_t seen = env.epoch->current();
    std::optional<records::AudioConfig> in_effect = manifest_audio;
    if (pack && co_await env.pack_enabled(*pack))
      in_effect = env.pack_config(*pack, manifest_audio.value_or(pack_base_config()));
    // Must be worked out before the build below, which moves the configuration out of in_effect.
    const bool high_quality =
        in_effect && (!manifest_audio || is_high_quality(*in_effect, *manifest_audio));

    std::optional<MediaDriver> driver =
        in_effect ? env.build_media(context, worker::MediaWorkerConfig(std::move(*in_effect)))
                  : env.build_sidecar_media(context);
    if (!driver) co_return;
    env.digest_slot->replace(driver->config_digest);
    context.publish_library_progress();

    resources_budget::AsrSetupEpoch* epoch = env.epoch;
    // Points into the pack, which this coroutine's own shared_ptr keeps alive; without a pack it
    // is null.
    resources_budget::AsrInitFailureMark* mark = pack ? &pack->init_failure : nullptr;
    auto loop = run_media_analysis_loop(
        context, env, *driver, [epoch, seen] { return epoch->changed_since(seen); },
        [epoch, mark, high_quality](jobs::StageFault fault) {
          // The order matters: a different fault returns false without touching the epoch or the
          // mark, so the loop reports it.
          return fault == jobs::StageFault::EngineStartFailed &&
                 epoch->note_init_failure(mark, high_quality);
        },
        true);
    co_await std::move(loop);
    co_await driver->stop_worker();
  }
}

}  // namespace corvale::services
