// The shell's command dispatcher over the command layer: each page call
// becomes a CommandRequest of the main web view with the call's objects,
// for commands::dispatch_command over `registry`, answered once through
// the call's reply (a failure as its wire text, commands/error_text.h).
//
//   backend.dispatcher = command_dispatcher(command_registry(), objects);
#pragma once  // Map: docs/architecture.md#shell

#include <memory>

#include "commands/command_registry.h"
#include "commands/command_request.h"
#include "shell/command_channel.h"

namespace corvale::shell {

CommandDispatcher command_dispatcher(std::shared_ptr<const commands::CommandRegistry> registry,
                                     std::shared_ptr<commands::ManagedObjects> objects);

}  // namespace corvale::shell
