// The library scan driver: takes the queued roots one at a time, runs one
// scan of each on the scanner's threads, keeps the library progress
// current, lets a newly added root interrupt a rescan, honours roots
// marked for removal, and after every successful scan runs the root's
// follow-up step.
//
// The desktop state starts it once, on its own thread, with a copy of the
// state that holds no sending end of the queue:
//
//   DesktopStateOptions options;
//   options.scan_driver = library_scan_driver({.after_scan = after_scan});
//   DesktopState state = TRY(new_desktop_state(storage, cache_dir, std::move(options)));
//   // DesktopState::add_roots then sends ScanRequest records on state.scan_queue.
//
// The driver lives until the scan queue is closed and every waiting request
// is handled; a closing queue never cuts a running scan short.
//
// Progress: every change goes through update_library_progress. The driver
// writes status ("running", "completed", "failed"), root_id, discovered,
// indexed, skipped, error, pending and queued_roots; never notice, intake
// or analysis_error. Counts of a running scan pass its own 200 ms gate (and
// then the state's throttle); the final counts and status always pass.
//
// Marks: a root in the removal marks is skipped when taken, and a running
// scan of it is cancelled and ends "completed" without follow-up. A root in
// the new-root marks that arrives while a rescan of another root runs
// cancels that rescan; the new root is scanned next and the interrupted
// root right after it, with no "failed" or "completed" shown for the
// interrupted scan.
//
// Unfinished scans: with `LibraryScanOptions::unfinished`, a root is marked
// when its request is taken and the mark cleared when its scan ends; a scan
// interrupted by a new root keeps it (unfinished_scans.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/library_scan/unfinished_scans.h"
#include "commands/scan_queue.h"
#include "scan/scan_error.h"
#include "scan/scanner.h"

namespace corvale::commands {

// The follow-up step of a successful scan of a root that is not marked for
// removal (analysis, auto tagging, audio jobs). It never fails; the driver
// waits for it before the next root is taken.
using AfterScan = std::function<void(const DesktopState& state, int64_t root_id)>;

// Starts one scan of a root folder.
using StartScan =
    std::function<Result<scan::ScanHandle, scan::ScanError>(const std::filesystem::path& root)>;

struct LibraryScanOptions {
  // Empty: no follow-up.
  AfterScan after_scan;
  // Makes the driver's scanner. Empty: new_scanner over the state's storage
  // with the default options (no callback, 2 change retries). A failure is
  // reported as a failed scan of each root taken, and making the scanner is
  // tried again for the next one.
  std::function<Result<StartScan, scan::ScanError>(const DesktopState& state)> make_scanner;
  // The clock of the 200 ms gate on running counts. Null: the state's clock.
  std::shared_ptr<const Clock> clock;
  // Marks each root while its scan runs, so that a scan a kill cut short is
  // run again at the next start. Null: no marks.
  std::shared_ptr<UnfinishedScans> unfinished;
};

inline constexpr std::chrono::milliseconds kScanStatusInterval{200};

// The driver's loop; runs on the calling thread until `queue` is closed and
// every request is handled.
void run_library_scan(DesktopState state, ScanQueueReceiver queue, LibraryScanOptions options = {});

// A ScanDriver for DesktopStateOptions: starts run_library_scan on its own
// detached thread ("library-scan") and returns at once.
ScanDriver library_scan_driver(LibraryScanOptions options = {});

}  // namespace corvale::commands
