/*
 * Connects to the session bus and then loads the indicator library on a worker thread, which
 * writes connection_ and error_ without a lock. session_bus and the destructor join that thread
 * first, and the join is what lets the caller read its results.
 */
#include "shell/gtk/tray_prelude.h"

#include <gio/gio.h>

#include <system_error>

#include "shell/gtk/tray_library.h"

namespace corvale::shell {

namespace {
GDBusConnection* connect_session_bus(std::string& error) {
  GError* failure = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!connection) error = failure ? failure->message : "no session bus";
  if (failure) g_error_free(failure);
  return connection;
}
}  // namespace

TrayPrelude::TrayPrelude() {
  try {
    thread_ = std::thread([this] {
      connection_ = connect_session_bus(error_);
      // Its failure is reported when the tray item is made.
      if (connection_) (void)tray_library();
    });
  } catch (const std::system_error&) {
    // No thread: session_bus() asks on the calling thread.
    ask_here_ = true;
  }
}

TrayPrelude::~TrayPrelude() {
  if (thread_.joinable()) thread_.join();
  if (connection_) g_object_unref(connection_);
}

bool TrayPrelude::session_bus() {
  if (thread_.joinable()) thread_.join();
  if (ask_here_) {
    // Cleared first so that the fallback connects once; later calls return the stored outcome.
    ask_here_ = false;
    connection_ = connect_session_bus(error_);
  }
  return connection_ != nullptr;
}

}  // namespace corvale::shell
