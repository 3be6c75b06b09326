// The application commands `open_external` (immediate) and `erase_app_data`
// (task), and what the window shell hands them at set-up.
#pragma once

#include <functional>
#include <string>

#include "app/open_external.h"
#include "commands/command_registry.h"

namespace corvale::commands {

// Registered by the window shell as a managed object: the application
// identifier it runs under, how it ends the application, and the program
// that opens web addresses.
struct AppShell {
  std::string identifier;
  std::function<void(int code)> exit_app;
  app::ExternalOpener opener;
};

void register_app_commands(CommandRegistry& registry);

}  // namespace corvale::commands
