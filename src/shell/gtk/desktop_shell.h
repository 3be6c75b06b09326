// DesktopShell: the one window "main" with its web view, on GTK 3 and
// WebKitGTK 4.1, plus the tray item and the native file pickers.
//
// The page is served at corvale://localhost from the embedded files with
// the content security policy; the web view may navigate nowhere else and
// opens no other windows. Page calls arrive through a script message
// handler, are checked by the command router (sender at the app origin)
// and answered once. Events go to the page as string arguments of a fixed
// function. Media bytes come from the backend's loopback media listener,
// whose origin the page's policy admits; the old `media` scheme answers
// 404. Files dropped onto the window go to the drop sink and
// never reach the page. WebKit's data lives in the folders the options
// name (inside the program's own XDG folders). The page's font lists reach
// it without the families fontconfig has no font for (a user style sheet,
// shell/font_lists.h), worked out beside the GTK thread while the web
// process starts.
//
// Threads: create, set_backend, load_page, run and the window operations on
// the GTK thread; events(), quit() and replies from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/command_channel.h"
#include "shell/event_sink.h"
#include "shell/file_picker.h"
#include "shell/setup.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace corvale::shell {

struct ShellOptions {
  std::string web_data_dir;   // WebKit's website data
  std::string web_cache_dir;  // WebKit's caches; the tray icon file lies here too
  bool developer_tools = false;
  bool tray = true;
  // Where the window's size is kept across runs (read when the window is
  // made, written when the program quits); empty keeps nothing.
  std::string window_size_file;
};

class DesktopShell {
 public:
  // Needs an initialised GTK (gtk_init_check). The window is made but not shown.
  static Result<std::unique_ptr<DesktopShell>, Error> create(const ShellOptions& options);
  ~DesktopShell();
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  void set_backend(DesktopBackend backend);
  // Builds the tray item when `ShellOptions::tray` left it out; a failure is
  // reported on standard error and the program goes on without it.
  void install_tray();
  void load_page();
  // Loads the page before the backend exists, so that the web process
  // starts while set-up opens the catalogue: the page's own request is
  // answered once set_backend has been called (its policy names the
  // backend's media origin), and the page's commands come after that.
  void load_page_for_backend();
  void show();
  // show() from any thread: on the GTK thread once its loop turns, unless
  // the shell has gone by then.
  void show_soon();
  // What the tray's item does: hides the window when it is shown and not
  // minimized, else unminimizes, shows and focuses it.
  void toggle_main_window();
  // Runs the GTK main loop until quit(); returns the exit code given to quit.
  int run();
  void quit(int exit_code);
  // Runs `body` as the body of an async function in the page once the page
  // has first finished loading, and hands `done` its result as JSON text
  // (strings quoted, "undefined" for none) or "error: <message>" when it
  // threw, on the GTK thread. Only the test hook of run_desktop uses it.
  void run_script_after_load(std::string body, std::function<void(std::string)> done);
  // What a file drop onto the window does once its paths are read from the
  // drag: the page hears "drop" with the paths, and the backend receives
  // them (when there are any). Called on the interface thread.
  void drop_paths(std::vector<std::string> paths);

  EventSink& events();
  FilePicker& file_picker();

  GtkWindow* gtk_window() const;
  WebKitWebView* web_view() const;

  struct Impl;

 private:
  explicit DesktopShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Default developer-tools setting: on only in builds without NDEBUG.
bool developer_tools_default();

// The desktop role: GTK, the shell and its page (held for the backend),
// set-up on a thread of its own while the shell's loop goes on, then the
// backend, the window and the event loop. Returns the process exit code (0
// also when another process holds the catalogue).
int run_desktop(const BackendFactory& make_backend, const std::vector<BackgroundService>& services);

}  // namespace corvale::shell
