#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>

#include "app/erase_scope.h"
#include "shell/app_context.h"
#include "shell/backend/command_backend.h"
#include "shell/descriptors.h"
#include "shell/gtk/desktop_shell.h"

namespace corvale::shell {

namespace {
void log_line(const std::string& line) { std::fprintf(stderr, "corvale: %s\n", line.c_str()); }
}  // namespace

int run_desktop(const BackendFactory& make_backend,
                const std::vector<BackgroundService>& services) {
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
  env->quit_app = [&desktop](int code) { desktop.quit(code); };
  env->file_picker = &desktop.file_picker();

  auto outcome = run_desktop_setup(*env, make_backend, services, desktop.events(), log_line);
  if (!outcome.ok()) {
    log_line("set-up failed: " + outcome.error().message);
    return 1;
  }
  if (outcome->already_running) return 0;  // another desktop process has the catalogue

  desktop.install_tray();
  mark_descriptors_close_on_exec();
  desktop.set_backend(outcome->backend);
  desktop.load_page();
  desktop.show();
  int code = desktop.run();
  desktop.set_backend({});
  if (outcome->backend.shutdown) outcome->backend.shutdown();
  return code;
}

}  // namespace corvale::shell
