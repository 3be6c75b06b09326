// The studio commands: studio_projects, studio_create, studio_update and
// studio_delete. Each decodes its arguments, runs the studio operation
// (studio/projects.h, studio/project_writes.h) and answers its JSON.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_studio_commands(CommandRegistry& registry);

}  // namespace corvale::commands
