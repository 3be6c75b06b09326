// The two media analysis tasks over the shared job loop.
//
// run_cover_ocr_analysis(context, env, ocr): builds the OCR supervisor
// (a failure writes "cover OCR: not started (<error>)" and ends the task),
// then runs the loop for good: no stop, no blocked-code handling.
//
// run_audio_analysis(context, env, manifest_audio, pack), for each build:
//   1. the speech-recognition epoch is read and kept;
//   2. the configuration in effect: the pack's Whisper configuration when a
//      pack is given and enabled, else the manifest's; with no manifest
//      recogniser (`manifest_audio` none) and no enabled pack there is no
//      recogniser at all, and the supervisor is the sidecar-only one
//      (env.build_sidecar_media): the subtitle files beside wanted tracks
//      are still read, every other track waits for a recogniser;
//   3. the high-quality flag: its recipe identity differs from the
//      manifest's (also when only one has one);
//   4. the supervisor (a failure reports "analysis_media_config" and ends
//      the task for good);
//   5. its digest goes into the digest slot, then the library progress is
//      published;
//   6. the loop until the epoch moves; a job blocked with
//      "asr_initialization" under the pack marks the pack failed, moves the
//      epoch the first time and is not reported;
//   7. the worker stops and the task builds again.
#pragma once  // Map: docs/architecture.md#services

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>

#include "services/analysis/analysis_env.h"
#include "records/audio_config.h"
#include "records/ocr_config.h"
#include "translation/pack/model_packs.h"

namespace corvale::services {

asio::awaitable<void> run_cover_ocr_analysis(AnalysisContext context, AnalysisEnv env,
                                             records::OcrConfig ocr);

asio::awaitable<void> run_audio_analysis(AnalysisContext context, AnalysisEnv env,
                                         std::optional<records::AudioConfig> manifest_audio,
                                         std::shared_ptr<translation::AsrPack> pack);

// Whether `in_effect` is another recogniser than `manifest`'s (by recipe
// identity; an identity that cannot be made counts as none).
bool is_high_quality(const records::AudioConfig& in_effect, const records::AudioConfig& manifest);

}  // namespace corvale::services
