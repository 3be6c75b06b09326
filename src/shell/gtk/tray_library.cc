/*
 * Opens the indicator library and looks up its functions once for the process, then answers each
 * caller from the same static result: a pointer to the filled table, or the stored error. A single
 * missing function makes the whole library count as unusable.
 */
#include "shell/gtk/tray_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace corvale::shell {

namespace {

struct Loaded {
  TrayLibrary functions;
  std::string error;  // empty once every function was found
};

template <class F>
void find(void* handle, const char* name, F& slot, std::string& error) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  // Keeps the first missing name; later look-ups still run but do not overwrite it.
  if (!slot && error.empty()) error = std::string(kTrayLibraryName) + " has no " + name;
}

Loaded load() {
  Loaded loaded;
  // Never closed: GLib keeps the library's types registered for the
  // process's life.
  void* handle = dlopen(kTrayLibraryName, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    // dlerror may return null, and building a string from null is undefined.
    loaded.error = why ? why : std::string("cannot load ") + kTrayLibraryName;
    return loaded;
  }
  TrayLibrary& f = loaded.functions;
  find(handle, "app_indicator_new", f.indicator_new, loaded.error);
  find(handle, "app_indicator_set_title", f.set_title, loaded.error);
  find(handle, "app_indicator_set_menu", f.set_menu, loaded.error);
  find(handle, "app_indicator_set_secondary_activate_target", f.set_secondary_activate_target,
       loaded.error);
  find(handle, "app_indicator_set_status", f.set_status, loaded.error);
  return loaded;
}

}  // namespace

Result<const TrayLibrary*, Error> tray_library() {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  if (!loaded.error.empty()) return Err{Error{loaded.error}};
  return &loaded.functions;
}

}  // namespace corvale::shell
