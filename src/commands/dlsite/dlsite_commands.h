// The store commands: dlsite_settings answers the three store settings as
// stored; set_dlsite_settings {settings} saves the given keys with what
// their change sets off (dlsite/store_settings.h) and answers the settings
// read after the save. Both reach the store service as a managed object.
// A `settings` argument that is absent, not an object or holds a value
// that is neither a boolean nor null is the argument error, before anything
// is stored; a storage error is answered as "STORAGE_ERROR: <message>".
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_dlsite_commands(CommandRegistry& registry);

}  // namespace corvale::commands
