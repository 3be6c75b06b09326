/*
 * Gathers the options of the desktop state, repairs interrupted layout moves and then creates the
 * state. The order matters: the options are complete before they are moved, and the repair comes
 * before the creation, which starts the scan driver.
 */
#include "shell/backend/desktop_state.h"

#include <filesystem>
#include <string>
#include <utility>

#include "commands/library_scan/scan_service.h"
#include "commands/organizer/layout_commands.h"
#include "organize/layout_run/layout_marker.h"
#include "shell/backend/after_scan.h"
#include "worker/preview_supervisor/preview_pool.h"

namespace corvale::shell {

Result<BuiltDesktopState, Error> build_desktop_state(const storage::Storage& storage,
                                                     const SetupEnvironment& env) {
  commands::DesktopStateOptions options;
  options.preview_pool = worker::new_preview_pool();
  services::LibraryScanOptions scan_options;
  // One record with two owners: the scan driver gets it through its options, and the caller gets
  // it back in BuiltDesktopState to share it with background services.
  auto unfinished =
      std::make_shared<services::UnfinishedScans>(services::unfinished_scans_path(storage));
  scan_options.unfinished = unfinished;
  options.scan_driver = commands::library_scan_driver(
      std::move(scan_options), commands::make_after_scan(after_scan_services()));
  options.layout_markers =
      std::filesystem::path(env.data_dir) / std::string(organize::layout::kMarkerFolderName);
  // Reads options.layout_markers, so it must also stay ahead of the move of options below. It
  // reports nothing back here, and set-up goes on to the state either way.
  commands::recover_layout_runs_at_setup(storage, options.layout_markers);
  auto state = commands::new_desktop_state(
      storage, std::filesystem::path(env.data_dir) / "preview-cache", std::move(options));
  // Only the creation of the state can make this function fail; its error is wrapped in the
  // shell's Error.
  if (!state.ok()) return Err{Error{state.error()}};
  return BuiltDesktopState{std::move(state).value(), std::move(unfinished)};
}

}  // namespace corvale::shell
