// The studio catalogue with a desktop state and calls of the studio
// commands through the dispatcher.
#pragma once

#include <memory>
#include <string>

#include "commands/desktop_state.h"
#include "commands/studio/studio_commands.h"
#include "dispatch_test_support.h"
#include "json/json.h"
#include "studio_fixture.h"

namespace corvale::commands::testing {

struct StudioCommands : studio::testing::StudioCatalogue {
  std::shared_ptr<ManagedObjects> objects = [this] {
    DesktopStateOptions options;
    options.clock = clock;
    options.schedule = [](std::chrono::nanoseconds, std::function<void()>) {};
    auto state = new_desktop_state(storage, dir.path() + "/preview-cache", std::move(options));
    if (!state) throw std::runtime_error(state.error());
    auto o = std::make_shared<ManagedObjects>();
    manage_desktop_state(*o, std::make_shared<DesktopState>(std::move(state).value()));
    return o;
  }();

  // "ok <json>" or "err <text>"; `args` is the JSON object's text.
  std::string call(const std::string& name, const std::string& args = "{}") {
    return call_command(family_registry<register_studio_commands>(), objects, name,
                        json::parse(args).value());
  }
};

}  // namespace corvale::commands::testing
