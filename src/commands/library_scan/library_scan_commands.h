// The library scan commands: scan_snapshot, over the scan snapshot of this
// folder. (Scans themselves are queued by the root commands and run by the
// library scan driver.)
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_library_scan_commands(CommandRegistry& registry);

}  // namespace corvale::commands
