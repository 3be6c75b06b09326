/*
 * Adapts the desktop state to the scan service, which sees a context of selected members and
 * callbacks instead of the state itself.
 */
#include "commands/library_scan/scan_service.h"

#include <utility>

namespace corvale::commands {

services::LibraryScanContext library_scan_context(const DesktopState& state) {
  // The callback below captures this publisher by value, so it does not depend on the caller's
  // state object staying alive.
  const LibraryProgressPublisher progress = state;
  return services::LibraryScanContext{
      .storage = state.storage,
      .clock = state.clock,
      .activity = state.scan_activity,
      .queued_paths = state.queued_scan_paths,
      .update_progress =
          [progress](const ProgressChange& change, bool advance_generation) {
            update_library_progress(progress, change, advance_generation);
          },
      .layout_gate = state.layout_gate,
  };
}

ScanDriver library_scan_driver(services::LibraryScanOptions options, StateAfterScan after_scan) {
  return [options = std::move(options), after_scan = std::move(after_scan)](
             DesktopState state, services::ScanQueueReceiver queue) mutable {
    if (after_scan) {
      // Replaces any follow-up already set in the options; without a given step, that one stays.
      options.after_scan = [after_scan, state](int64_t root_id) { after_scan(state, root_id); };
    }
    services::start_library_scan(library_scan_context(state), std::move(queue), options);
  };
}

}  // namespace corvale::commands
