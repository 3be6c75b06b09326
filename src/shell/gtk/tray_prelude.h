// TrayPrelude: what the tray item needs, made ready on a thread of its own
// while the window starts: the connection to the session bus and the
// indicator's library (tray_library.h). Without a bus GLib first tries to
// launch one (dbus-launch), which holds the asking thread tens to hundreds
// of milliseconds; the library takes some 25 ms to load. The connection is
// GLib's shared one, so the indicator's own look-up finds it made; without
// a bus the tray item is left out (it could never be shown).
//
//   TrayPrelude tray;                         // before gtk_init
//   ...
//   if (tray.session_bus()) desktop.install_tray();
//   else log("tray icon: " + tray.error());
//
// session_bus() and error() are called on the thread that made the object.
#pragma once

#include <string>
#include <thread>

typedef struct _GDBusConnection GDBusConnection;

namespace corvale::shell {

class TrayPrelude {
 public:
  TrayPrelude();
  // Waits for the thread; drops this object's reference to the connection.
  ~TrayPrelude();
  TrayPrelude(const TrayPrelude&) = delete;
  TrayPrelude& operator=(const TrayPrelude&) = delete;

  // Waits for the preparation to end: true when the session bus answered.
  bool session_bus();
  // Why there is no connection (empty when connected or not yet known).
  const std::string& error() const { return error_; }

 private:
  std::thread thread_;
  bool ask_here_ = false;
  GDBusConnection* connection_ = nullptr;
  std::string error_;
};

}  // namespace corvale::shell
