// The image tagger of the program's image-tagging worker: each Configure
// loads inference::load_wd14_engine (inference/engine/wd14_engine.h) with
// the worker's runtime folders (worker/media_engine/runtime_file.h, read at
// each load), and each task is the engine's tag_image. Test mode changes
// nothing here: a Dummy configuration is refused with TestInferenceDisabled,
// since the test tagger belongs to the test driver, never to the program.
#pragma once  // Map: docs/architecture.md#worker

#include "worker/runner/engines.h"

namespace corvale::worker {

LoadTaggingEngine wd14_tagging_engine_loader();

}  // namespace corvale::worker
