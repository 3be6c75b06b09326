// The background job stages the desktop process starts, one starter each,
// in their start order, over one StageHost that the composition root fills
// from the desktop state and the set-up's context when the services start.
//
//   name                 starts
//   "semantic search"    the semantic service task (host.start_semantic)
//   "translation"        the translate stage task over host.translation
//   "analysis"           the audio, OCR and image-tagging tasks
//                        (spawn_analysis_task)
//   "generate runner"    the generate runner's thread (spawn_generate_runner)
// A starter whose host lacks what it needs fails with a text naming it.
// The probe stage runs inside scans and the start-up catalogue pass, not as
// a service of its own. The composition root registers every starter as a
// background service under its name (shell/backend/stage_services.cc, which
// fills the host).
//
// Adding a stage: its folder under services/ (its pass and its spawn
// function; the build adds the folder and links it here), its starter and
// one line in kStages (stage_list.cc), and, when it takes something of the
// process, a field in StageHost filled by stage_services.cc. The whole list
// of files: docs/architecture.md, "Add a stage".
#pragma once  // Map: docs/architecture.md#services

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "services/analysis/analysis_context.h"
#include "services/library_scan/library_progress.h"
#include "storage/storage.h"
#include "translation/pack/model_packs.h"
#include "translation/stage/stage_runtime.h"

namespace corvale::services {

struct StageHost {
  storage::Storage storage;
  // The analysis stages: their context, the model manifest's path, the
  // managed speech-recognition pack and the program their workers run.
  AnalysisContext analysis;
  std::string models_manifest;
  std::shared_ptr<translation::AsrPack> asr_pack;
  std::string own_executable;
  // The generate stage: the preview-cache folder and the library progress
  // it publishes after each job.
  std::filesystem::path preview_cache_dir;
  LibraryProgressPublisher library_progress;
  // The translate stage's state.
  std::shared_ptr<translation::stage::TranslationState> translation;
  // The semantic stage's start: its host is the desktop state's, which only
  // the composition root reaches.
  std::function<Result<void, Error>()> start_semantic;
};

struct StageStarter {
  std::string_view name;
  Result<void, Error> (*start)(const StageHost& host);
};

std::span<const StageStarter> stage_starters();

}  // namespace corvale::services
