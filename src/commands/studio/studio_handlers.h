// The studio family's handlers by group, each group registering its own
// commands; register_studio_commands (studio_commands.h) calls them all.
#pragma once

#include <memory>

#include "commands/command_registry.h"
#include "commands/command_request.h"
#include "commands/desktop_state.h"
#include "storage/storage_error.h"

namespace corvale::commands::studio_handlers {

void add_project_commands(CommandRegistry& registry);   // studio_commands.cc
void add_line_commands(CommandRegistry& registry);      // line_commands.cc
void add_glossary_commands(CommandRegistry& registry);  // glossary_commands.cc
void add_qa_commands(CommandRegistry& registry);        // qa_commands.cc
void add_own_line_commands(CommandRegistry& registry);  // own_line_commands.cc

// The command's answer for a failed studio operation.
CommandResult failure(storage::StorageError error);

}  // namespace corvale::commands::studio_handlers
