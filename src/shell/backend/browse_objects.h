// The browsing side of the command objects: transcript lines become display
// cues through the transcript module's cue builder; the browsing lists'
// duplicate filter groups near duplicates by their perceptual hashes; the
// organizer's groups list their works through the works list over that
// same grouping.
//
//   manage_browse_objects(*objects);
#pragma once  // Map: docs/architecture.md#shell

#include "commands/command_request.h"

namespace corvale::shell {

void manage_browse_objects(commands::ManagedObjects& objects);

}  // namespace corvale::shell
