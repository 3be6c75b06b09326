// The translation engine of this build: the language-model server started
// by translation::start_translation_engine, held for the life of the worker's
// loop. Releasing the engine stops the server.
//
//   WorkerEngines engines = program_worker_engines();
//
// The worker role's engine set lives with the program's entry, the one
// place that may join the worker machinery and the translation engine.
#pragma once  // Map: docs/architecture.md#main

#include "worker/runner/engines.h"

namespace corvale {

worker::StartTranslationEngine server_translation_engine();

// The engines the program runs with: the server translation engine, the
// WD14 image tagger (worker/runner/wd14_tagging.h) and its task
// (vision_task.h), the preview handler
// (worker/preview/preview_handler.h), the media worker
// (worker/media_runner) and the semantic worker (worker/semantic), and the
// others as unavailable_worker_engines gives them.
worker::WorkerEngines program_worker_engines();

}  // namespace corvale
