// The root commands: add_roots, choose_roots, choose_files,
// set_drop_target, rescan_root, remove_root and list_roots. Each decodes its
// arguments and hands the work to the root import, operations or listing of
// this folder.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_roots_commands(CommandRegistry& registry);

}  // namespace corvale::commands
