// The script the shell runs at document start in the page's top frame,
// before any page script: it installs `window.__CORVALE_SHELL__` (the marker
// that the page runs inside the shell, with `invoke` and `listen`) and the
// event entry the shell calls with the event's name and JSON payload text.
#pragma once

#include <string>
#include <string_view>

namespace corvale::shell {

// The script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandlerName = "corvale";

// The script, with `frame_token` (hex) put into every message it sends.
std::string bridge_script(std::string_view frame_token);

// 128 random bits as 32 lower-case hex digits (getrandom).
std::string new_frame_token();

}  // namespace corvale::shell
