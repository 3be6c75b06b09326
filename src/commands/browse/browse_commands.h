// The browse commands: list_works, list_tracks, list_track_ids and
// list_transcript. Each decodes its arguments, refuses what needs no read,
// runs one catalogue task over the works, tracks or transcript listing of
// this folder and answers its JSON.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_browse_commands(CommandRegistry& registry);

}  // namespace corvale::commands
