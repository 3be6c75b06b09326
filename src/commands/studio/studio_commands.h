// The studio commands: the project commands (studio_projects, studio_create,
// studio_update, studio_delete), the line commands (studio_lines,
// studio_edit, studio_accept_machine) and the glossary commands
// (studio_glossary, studio_upsert_term, studio_delete_term,
// studio_seed_glossary) and studio_qa. Each decodes its arguments, runs the studio
// operation (src/studio) and answers its JSON; refusals answer the bare
// code.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_studio_commands(CommandRegistry& registry);

}  // namespace corvale::commands
