// The start of background analysis, once at desktop set-up.
//
// spawn_analysis_task(context, manifest_path, pack, env) spawns
// start_analysis_tasks and returns at once.
//
// start_analysis_tasks: the stored subtitle pace goes to the budget first;
// then the manifest is loaded on the blocking pool. A failed load task
// reports "ai_config_failed", a load error its manifest code; either way
// only the audio task starts, with no manifest recogniser (it reads the
// subtitle files beside wanted tracks and takes the speech-recognition pack
// once that is enabled). Otherwise, in this order: the image task and the
// cover OCR task, each only with its section (a vision provider of Auto
// becomes Cpu on a low-memory machine), and always the audio task with the
// manifest's recogniser, if any, and the pack.
#pragma once  // Map: docs/architecture.md#services

#include <asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "services/analysis/analysis_env.h"
#include "translation/pack/model_packs.h"

namespace corvale::services {

inline constexpr std::string_view kAiConfigFailed = "ai_config_failed";

asio::awaitable<void> start_analysis_tasks(AnalysisContext context, std::string manifest_path,
                                           std::shared_ptr<translation::AsrPack> pack,
                                           AnalysisEnv env);

void spawn_analysis_task(AnalysisContext context, std::string manifest_path,
                         std::shared_ptr<translation::AsrPack> pack, AnalysisEnv env);

}  // namespace corvale::services
