#include "commands/library_scan/scan_service.h"

#include <utility>

namespace corvale::commands {

services::LibraryScanContext library_scan_context(const DesktopState& state) {
  DesktopState held = state;
  held.scan_queue.reset();
  return services::LibraryScanContext{
      .storage = held.storage,
      .clock = held.clock,
      .activity = held.scan_activity,
      .queued_paths = held.queued_scan_paths,
      .update_progress =
          [held](const ProgressChange& change, bool advance_generation) {
            update_library_progress(held, change, advance_generation);
          },
      .layout_gate = held.layout_gate,
  };
}

ScanDriver library_scan_driver(services::LibraryScanOptions options, StateAfterScan after_scan) {
  return [options = std::move(options), after_scan = std::move(after_scan)](
             DesktopState state, services::ScanQueueReceiver queue) mutable {
    if (after_scan) {
      options.after_scan = [after_scan, state](int64_t root_id) { after_scan(state, root_id); };
    }
    services::start_library_scan(library_scan_context(state), std::move(queue), options);
  };
}

}  // namespace corvale::commands
