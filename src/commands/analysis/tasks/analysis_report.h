// report_analysis_error: how every background analysis task tells the
// interface about trouble. Under the library progress lock (a broken lock:
// nothing happens) `analysis_error` becomes `code`, `sequence` grows by one
// and `generation` is stamped with the library generation without advancing
// it; the copy goes out through the desktop state's 200 ms throttle. The code
// stays until another report or a command replaces it.
#pragma once  // Map: docs/architecture.md#services

#include <string_view>

#include "commands/desktop_state.h"

namespace corvale::commands {

void report_analysis_error(const DesktopState& state, std::string_view code);

}  // namespace corvale::commands
