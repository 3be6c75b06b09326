// What the tray's show/hide item does to the main window: a visible window
// that is not minimized (or whose minimized state is unknown) is hidden;
// otherwise it is unminimized, shown and focused, in that order.
#pragma once

#include <optional>

namespace corvale::shell {

enum class TrayAction { kHide, kRestore };

// `visible` / `minimized` are none when the question failed.
TrayAction tray_toggle_action(std::optional<bool> visible, std::optional<bool> minimized);

}  // namespace corvale::shell
