// The works commands: hide_works. It decodes its arguments and hands the
// work to hide_works (hide_works.h), with the managed WorksServices when
// set-up registered one.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_works_commands(CommandRegistry& registry);

}  // namespace corvale::commands
