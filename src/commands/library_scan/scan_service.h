// The library scan service over the desktop state.
//
// library_scan_context(state) is what the scan driver works over: the
// state's catalogue, clock, scan activity and queued folders, and its
// library progress through update_library_progress over a copy of the
// state's progress publisher. The context holds no sending end of the scan
// queue, so it never keeps the queue open.
//
// library_scan_driver(options, after_scan) is the ScanDriver the composition
// root hands to new_desktop_state: it starts the driver
// (services::start_library_scan) over the context of the driver's copy of
// the state, with `after_scan`, when given, as the follow-up step over that
// copy:
//
//   DesktopStateOptions options;
//   options.scan_driver = library_scan_driver(std::move(scan_options), make_after_scan({}));
//   DesktopState state = TRY(new_desktop_state(storage, cache_dir, std::move(options)));
#pragma once

#include <cstdint>
#include <functional>

#include "commands/desktop_state.h"
#include "services/library_scan/library_scan.h"

namespace corvale::commands {

services::LibraryScanContext library_scan_context(const DesktopState& state);

// The follow-up step of a successful scan, over the driver's copy of the state.
using StateAfterScan = std::function<void(const DesktopState& state, int64_t root_id)>;

ScanDriver library_scan_driver(services::LibraryScanOptions options = {},
                               StateAfterScan after_scan = {});

}  // namespace corvale::commands
