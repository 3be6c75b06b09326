/*
 * Gives each background stage a small function over a StageHost and gathers these functions in a
 * constant table that stage_starters() hands out. The translation and semantic starters check what
 * they need first and return an Error when it is absent; the other two pass fields of the host
 * straight to a spawn call.
 */
#include "services/stage_list/stage_list.h"

#include <utility>

#include "runtime/runtime.h"
#include "services/analysis/analysis_env.h"
#include "services/analysis/analysis_startup.h"
#include "services/generate/generate_runner.h"
#include "services/translate/stage_task.h"

namespace corvale::services {

namespace {

Result<void, Error> start_semantic(const StageHost& host) {
  // Calling an empty std::function would throw std::bad_function_call; this turns that case into
  // an Error.
  if (!host.start_semantic) return Err{Error{"the semantic service is not set up"}};
  return host.start_semantic();
}

Result<void, Error> start_translate(const StageHost& host) {
  if (!host.translation) return Err{Error{"the translation state is not set up"}};
  // The coroutine takes the shared pointer by value, so the detached task keeps the translation
  // state alive by itself.
  runtime::spawn_detached(translate::run_translation_stage(host.translation),
                          "translation stage");
  return {};
}

Result<void, Error> start_analysis(const StageHost& host) {
  spawn_analysis_task(host.analysis, host.models_manifest, host.asr_pack,
                      process_analysis_env(host.own_executable));
  return {};
}

Result<void, Error> start_generate(const StageHost& host) {
  // The callback holds its own copy of the publisher, so it does not depend on the `host`
  // reference.
  spawn_generate_runner({host.storage, host.preview_cache_dir,
                         [progress = host.library_progress] { publish_library_progress(progress); }});
  return {};
}

// In their start order.
constexpr StageStarter kStages[] = {
    {"semantic search", &start_semantic},
    {"translation", &start_translate},
    {"analysis", &start_analysis},
    {"generate runner", &start_generate},
};

}  // namespace

// The table has static storage, so the span stays valid after the call.
std::span<const StageStarter> stage_starters() { return kStages; }

}  // namespace corvale::services
