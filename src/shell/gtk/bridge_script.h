// The script the shell runs at document start in the page's top frame,
// before any page script: it installs `window.__CORVALE_SHELL__` (the marker
// that the page runs inside the shell, with `invoke` and `listen`) and the
// event entry the shell calls with the event's name and JSON payload text.
#pragma once

#include <string_view>

namespace corvale::shell {

// The script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandlerName = "corvale";

std::string_view bridge_script();

}  // namespace corvale::shell
