// Stand-ins for the engines a program does not have: each answers as a
// missing engine would (the program replaces those it has, see
// main/worker_engines.h):
//
//   load_wd14_engine          Dummy without test mode: "test inference is
//                             disabled"; otherwise "model pack unavailable:
//                             image tagging is not available in this build"
//   run_vision_task           check_vision_task, then TaskFailed
//                             "model_missing" (no engine ever loads)
//   start_translation_engine  `dummy` without test mode: "test_disabled",
//                             "fixture translator requires a debug
//                             --test-worker"; otherwise "runtime_missing",
//                             "translation is not available in this build"
//   run_preview_request       Protocol "previews are not available in this
//                             build"
//   run_media_worker, run_semantic_worker
//                             end at once with Protocol "<kind> worker is not
//                             available in this build"
#pragma once  // Map: docs/architecture.md#worker

#include "worker/runner/engines.h"

namespace corvale::worker {

WorkerEngines unavailable_worker_engines();

}  // namespace corvale::worker
