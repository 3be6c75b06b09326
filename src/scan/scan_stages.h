// The stages of other subsystems that a scan runs: the folder-works
// reconciliation of the work linker and the probe jobs of the jobs
// subsystem. The scanner reaches them only through these functions, so
// that it builds and runs before those subsystems exist and tests can watch
// or fail them.
//
//   ScanStages stages = default_scan_stages();     // what set-up registered
//   stages.reconcile_folder_works = [](const storage::Storage& s, std::optional<int64_t> root)
//       -> Result<FolderWorkCounts, storage::StorageError> { ... };
//   set_default_scan_stages(stages);              // once, at desktop set-up
//
// A stage left empty does nothing and reports zero counts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/result.h"
#include "scan/scan_context.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::scan {

// The three change counts of one reconciliation of folder works.
struct FolderWorkCounts {
  uint64_t changed = 0;  // the count a scan reports
  uint64_t second = 0;
  uint64_t third = 0;
};

// Probe jobs run and the two sums of their per-job results.
struct ProbeCounts {
  uint64_t jobs = 0;
  uint64_t marks = 0;   // the first per-job result
  uint64_t second = 0;  // the second per-job result
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// What a probe drain has done so far and how many of the root's probe jobs
// still wait (queued, or running under a lease).
using ProbeProgress = std::function<void(const ProbeCounts& done, uint64_t waiting)>;

struct ScanStages {
  // Builds, refreshes and removes the folder works of one root (all roots
  // when none is given).
  std::function<Result<FolderWorkCounts, storage::StorageError>(const storage::Storage&,
                                                                std::optional<int64_t> root)>
      reconcile_folder_works;
  // Queues the kind probes of the root and runs its probe jobs until none
  // is left, `limit` have run or the cancel flag is set; tells `progress`
  // (when set) where it stands while it runs.
  std::function<Result<ProbeCounts, storage::StorageError>(
      const storage::Storage&, std::optional<int64_t> root, uint64_t limit, const CancelFlag&,
      const ProbeProgress& progress)>
      drain_probe_jobs;
  // The link thread's loop: claims and runs probe jobs of the root until
  // none is left, `limit` have run, or `stop` or `cancel` is set (both
  // tested before every claim). Never fails; reports what it ran.
  std::function<ProbeCounts(const storage::Storage&, int64_t root, const StopFlag& stop,
                            const CancelFlag& cancel, uint64_t limit)>
      link_probe_loop;
};

// The stages registered for this process (empty stages until set).
ScanStages default_scan_stages();
void set_default_scan_stages(ScanStages stages);

}  // namespace corvale::scan
