// The tags commands: set_favorite, set_works_favorite, list_smart_tags and
// set_tag_decision. Each decodes its arguments, runs its operation
// (favorites.h, smart_tags.h, tag_decision.h) and, after a successful
// write, publishes the library progress.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_tags_commands(CommandRegistry& registry);

}  // namespace corvale::commands
