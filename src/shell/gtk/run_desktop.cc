#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/erase_scope.h"
#include "shell/app_context.h"
#include "shell/backend/command_backend.h"
#include "shell/descriptors.h"
#include "shell/gtk/beside_loop.h"
#include "shell/gtk/desktop_shell.h"
#include "shell/gtk/tray_prelude.h"
#include "storage/storage.h"

namespace corvale::shell {

namespace {
void log_line(const std::string& line) { std::fprintf(stderr, "corvale: %s\n", line.c_str()); }

// A test hook: CORVALE_TEST_PAGE_SCRIPT names a file whose text runs as an
// async function in the page once it has loaded, with the page's own command
// channel; its result is written to standard error as "page script: <json>".
// The soak test of the desktop program drives the window through it.
void run_test_page_script(DesktopShell& desktop) {
  const char* path = std::getenv("CORVALE_TEST_PAGE_SCRIPT");
  if (!path || !*path) return;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    log_line(std::string("page script: error: cannot read ") + path);
    return;
  }
  std::stringstream body;
  body << in.rdbuf();
  log_line(std::string("page script: running ") + path);
  desktop.run_script_after_load(body.str(), [](std::string result) {
    log_line("page script: " + result);
    std::fflush(stderr);
  });
}
}  // namespace

int run_desktop(const BackendFactory& make_backend,
                const std::vector<BackgroundService>& services) {
  // The tray item's bus and library are made ready while the window starts,
  // off the GTK thread.
  TrayPrelude tray;
  if (!gtk_init_check(nullptr, nullptr)) {
    log_line("no display: the desktop window cannot be opened");
    return 1;
  }
  auto env = desktop_environment();
  if (!env.ok()) {
    log_line("set-up failed: " + env.error().message);
    return 1;
  }
  auto bases = app::xdg_base_folders();
  if (!bases.ok()) {
    log_line("set-up failed: " + bases.error().message);
    return 1;
  }
  namespace fs = std::filesystem;
  ShellOptions options;
  options.web_data_dir = (fs::path(env->data_dir) / "webkit").string();
  options.window_size_file = (fs::path(env->data_dir) / "window-size").string();
  options.web_cache_dir =
      (fs::path(bases->cache) / std::string(kAppIdentifier) / "webkit").string();
  options.developer_tools = developer_tools_default();
  // The tray item comes after set-up: a second instance, which ends quietly,
  // never shows one.
  options.tray = false;

  auto shell = DesktopShell::create(options);
  if (!shell.ok()) {
    log_line("desktop event loop failed: " + shell.error().message);
    return 1;
  }
  DesktopShell& desktop = **shell;
  // The web process starts and the page is asked for while set-up opens the
  // catalogue; the page is answered once the backend is there.
  desktop.load_page_for_backend();
  env->quit_app = [&desktop](int code) { desktop.quit(code); };
  env->file_picker = &desktop.file_picker();
  // The window shows as soon as the catalogue is this process's, not after
  // the whole set-up; a second instance, which ends quietly, never gets the
  // catalogue and so never shows one.
  env->catalogue_taken = [&desktop] { desktop.show_soon(); };

  // Set-up runs beside the loop: the page's navigation goes on up to its
  // held request meanwhile, and the set-up's calls to the interface thread
  // (events, pickers) are served. What follows runs once it has ended.
  std::optional<Result<SetupOutcome, Error>> done;
  run_beside_loop([&] {
    done.emplace(run_desktop_setup(*env, make_backend, services, desktop.events(), log_line));
  });
  Result<SetupOutcome, Error>& outcome = *done;
  if (!outcome.ok()) {
    log_line("set-up failed: " + outcome.error().message);
    return 1;
  }
  if (outcome->already_running) return 0;  // another desktop process has the catalogue

  run_test_page_script(desktop);
  desktop.set_backend(outcome->backend);
  desktop.show();
  if (tray.session_bus())
    desktop.install_tray();
  else
    log_line("tray icon: no session bus (" + tray.error() + "); the window has none");
  mark_descriptors_close_on_exec();
  int code = desktop.run();
  desktop.set_backend({});
  if (outcome->backend.shutdown) outcome->backend.shutdown();
  // The writes queued by now are committed and the writer ends before the
  // process does; a background service's later write fails as closed.
  if (outcome->storage) storage::close_storage(*outcome->storage);
  return code;
}

}  // namespace corvale::shell
