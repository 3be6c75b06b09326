// The background job stages (services/stage_list/) as background services
// of set-up, one a stage under its name, each starting from a StageHost
// filled from the desktop state and the set-up's context:
//   - the analysis stages follow the managed speech-recognition pack: the
//     pack's recogniser while it is enabled, else the manifest's, rebuilt
//     whenever the pack commands move the setup epoch (so deleting the pack
//     sees the media digest change);
//   - the generate runner shares the catalogue, the preview-cache folder and
//     the library progress with the desktop state;
//   - the translate stage takes the state it shares with the translation
//     commands;
//   - the semantic analysis service starts once for the life of the
//     process: one cell in the desktop state's service objects, where the
//     search commands find the service once its configuration has loaded,
//     and the service task.
// A stage started before the backend factory built the desktop state fails
// with a text naming what is missing.
//
//   for (const BackgroundService& s : stage_services(slot)) services.push_back(s);
#pragma once  // Map: docs/architecture.md#shell

#include <memory>
#include <vector>

#include "shell/backend/state_slot.h"
#include "shell/setup.h"

namespace corvale::shell {

std::vector<BackgroundService> stage_services(const std::shared_ptr<StateSlot>& slot);

}  // namespace corvale::shell
