// The tray indicator's library (libayatana-appindicator3), loaded when the
// tray item is first made instead of with the program: linked in, it and
// the libraries it needs added some 25 ms of symbol binding to every start
// before main ran. The functions the tray item calls, by pointer.
//
//   auto lib = tray_library();
//   if (!lib.ok()) { report(lib.error().message); return; }
//   AppIndicator* item = (*lib)->indicator_new("main", icon, category);
//
// Safe from any thread: the first call loads the library, later calls give
// the same answer.
#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include "base/result.h"

namespace corvale::shell {

struct TrayLibrary {
  AppIndicator* (*indicator_new)(const gchar* id, const gchar* icon_name,
                                 AppIndicatorCategory category) = nullptr;
  void (*set_title)(AppIndicator* self, const gchar* title) = nullptr;
  void (*set_menu)(AppIndicator* self, GtkMenu* menu) = nullptr;
  void (*set_secondary_activate_target)(AppIndicator* self, GtkWidget* menuitem) = nullptr;
  void (*set_status)(AppIndicator* self, AppIndicatorStatus status) = nullptr;
};

// The library's file name as its package installs it.
inline constexpr const char* kTrayLibraryName = "libayatana-appindicator3.so.1";

Result<const TrayLibrary*, Error> tray_library();

}  // namespace corvale::shell
