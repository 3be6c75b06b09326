// LAN sharing's command object: an empty state (no server, no track); the
// LAN commands start a server on request, and its tracks are resolved as
// playback resolves them (the playable file, its root and its type).
//
//   manage_lan_objects(*objects);
#pragma once  // Map: docs/architecture.md#shell

#include "commands/command_request.h"

namespace corvale::shell {

void manage_lan_objects(commands::ManagedObjects& objects);

}  // namespace corvale::shell
