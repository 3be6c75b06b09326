#include "shell/tray_toggle.h"

namespace corvale::shell {

TrayAction tray_toggle_action(std::optional<bool> visible, std::optional<bool> minimized) {
  if (visible.value_or(false)) {
    return minimized.value_or(false) ? TrayAction::kRestore : TrayAction::kHide;
  }
  return TrayAction::kRestore;
}

}  // namespace corvale::shell
