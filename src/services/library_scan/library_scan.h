// The library scan driver: takes the queued roots one at a time, runs one
// scan of each on the scanner's threads, keeps the library progress
// current, lets a newly added root interrupt a rescan, honours roots
// marked for removal, and after every successful scan runs the root's
// follow-up step.
//
// It works over a LibraryScanContext: the catalogue, the clock, the scan
// activity and queued folders it shares with the root commands, and the
// library progress it updates. The composition root builds the context from
// the desktop state and starts the driver once, on its own thread, with the
// receiving end of the scan queue; the commands hold the sending end:
//
//   auto [sender, receiver] = new_scan_queue();
//   start_library_scan(context, std::move(receiver), {.after_scan = after_scan});
//   // the path import then sends ScanRequest records on `sender`.
//
// The driver lives until the scan queue is closed and every waiting request
// is handled; a closing queue never cuts a running scan short.
//
// Progress: every change goes through the context's update_progress. The driver
// writes status ("running", "completed", "failed"), root_id, discovered,
// indexed, skipped, error, pending and queued_roots; never notice, intake
// or analysis_error. Counts of a running scan pass its own 200 ms gate (and
// then the progress throttle); the final counts and status always pass.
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
#pragma once  // Map: docs/architecture.md#services

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "base/clock.h"
#include "base/poison_mutex.h"
#include "base/result.h"
#include "records/interface_payloads.h"
#include "runtime/async_semaphore.h"
#include "scan/scan_error.h"
#include "scan/scanner.h"
#include "services/library_scan/scan_activity.h"
#include "services/library_scan/scan_queue.h"
#include "services/library_scan/unfinished_scans.h"
#include "storage/storage.h"

namespace corvale::services {

using LibraryProgressChange = std::function<void(records::LibraryProgress&)>;

// What the driver uses of the desktop process.
struct LibraryScanContext {
  storage::Storage storage;
  // The default clock of the 200 ms gate on running counts.
  std::shared_ptr<const Clock> clock;
  // Shared with the root commands: they set the marks, the driver the rest.
  std::shared_ptr<PoisonMutex<ScanActivity>> activity;
  // The folders queued for a scan; the driver forgets each when it is done.
  std::shared_ptr<PoisonMutex<std::set<std::filesystem::path>>> queued_paths;
  // Advances the library generation first when asked, applies the change to
  // the library progress and publishes the record.
  std::function<void(const LibraryProgressChange& change, bool advance_generation)>
      update_progress;
  // The layout gate (one permit), held from before a root's scan is shown
  // running until its follow-up ends, so that no scan reads a library that a
  // layout run is moving; a request waiting for it still counts as pending.
  // Null: no gate.
  std::shared_ptr<runtime::AsyncSemaphore> layout_gate;
};

// The follow-up step of a successful scan of a root that is not marked for
// removal (analysis, auto tagging, audio jobs). It never fails; the driver
// waits for it before the next root is taken.
using AfterScan = std::function<void(int64_t root_id)>;

// Starts one scan of a root folder.
using StartScan =
    std::function<Result<scan::ScanHandle, scan::ScanError>(const std::filesystem::path& root)>;

struct LibraryScanOptions {
  // Empty: no follow-up.
  AfterScan after_scan;
  // Makes the driver's scanner. Empty: new_scanner over the context's storage
  // with the default options (no callback, 2 change retries). A failure is
  // reported as a failed scan of each root taken, and making the scanner is
  // tried again for the next one.
  std::function<Result<StartScan, scan::ScanError>(const storage::Storage& storage)> make_scanner;
  // The clock of the 200 ms gate on running counts. Null: the context's clock.
  std::shared_ptr<const Clock> clock;
  // Marks each root while its scan runs, so that a scan a kill cut short is
  // run again at the next start. Null: no marks.
  std::shared_ptr<UnfinishedScans> unfinished;
};

inline constexpr std::chrono::milliseconds kScanStatusInterval{200};

// The driver's loop; runs on the calling thread until `queue` is closed and
// every request is handled.
void run_library_scan(LibraryScanContext context, ScanQueueReceiver queue,
                      LibraryScanOptions options = {});

// Starts run_library_scan on its own detached thread ("library-scan") and
// returns at once.
void start_library_scan(LibraryScanContext context, ScanQueueReceiver queue,
                        LibraryScanOptions options = {});

}  // namespace corvale::services
