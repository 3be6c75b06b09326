// The playback focus and the subtitle commands' steps, which share it: when
// those commands set the focus themselves they clear the playback focus, so
// the next playback start of any track moves the focus again.
//
//   manage_subtitle_objects(*objects);
#pragma once  // Map: docs/architecture.md#shell

#include "commands/command_request.h"

namespace corvale::shell {

void manage_subtitle_objects(commands::ManagedObjects& objects);

}  // namespace corvale::shell
