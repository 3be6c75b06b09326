// The media commands: list_media, seek_media, get_media and adjacent_media.
// Each decodes its arguments, runs one catalogue read through the media
// list, detail or neighbour code of this folder and answers its JSON.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_media_commands(CommandRegistry& registry);

}  // namespace corvale::commands
