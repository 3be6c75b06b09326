// The works commands: hide_works, list_excluded and restore_excluded. Each
// decodes its arguments and hands the work to its body (hide_works.h,
// excluded_folders.h); hide_works gets the managed WorksServices when set-up
// registered one.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_works_commands(CommandRegistry& registry);

}  // namespace corvale::commands
