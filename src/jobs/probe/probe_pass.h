// Probe passes: drain the probe stage's queue one job at a time.
//
// run_probe_pass queues the kind probes first (enqueue_kind_probes), then
// claims and runs due probe jobs until none is due, `limit` jobs have been
// probed or the stop flag is set; run_probe_link_loop does the same without
// the enqueue and stops on either of two flags. Flags and limit are read
// only between jobs: a claimed job always runs to its end. Every claim of a
// pass uses one owner, "probe:<pid>:<start ms>".
//
// A run whose commit finds the lease lost (StaleLease) is skipped
// uncounted and the pass goes on; any other error ends the pass with it.
//
//   auto counts = run_probe_pass(storage, root, stop, reader, UINT64_MAX);
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "jobs/probe/media_facts.h"
#include "scan/scan_stages.h"
#include "storage/storage.h"

namespace corvale::jobs {

struct ProbePassCounts {
  uint64_t probed = 0;      // committed runs
  uint64_t linked = 0;      // committed runs that linked their file
  uint64_t unreadable = 0;  // committed runs with "probe_unreadable"
  friend bool operator==(const ProbePassCounts&, const ProbePassCounts&) = default;
};

using ProbeStopFlag = std::shared_ptr<std::atomic<bool>>;

// "probe:" + the process id + ":" + start_ms, all in decimal.
std::string probe_lease_owner(int64_t start_ms);

Result<ProbePassCounts, storage::StorageError> run_probe_pass(const storage::Storage& storage,
                                                              std::optional<int64_t> root,
                                                              const ProbeStopFlag& stop,
                                                              const MediaFactsReader& reader,
                                                              uint64_t limit);

Result<ProbePassCounts, storage::StorageError> run_probe_link_loop(
    const storage::Storage& storage, std::optional<int64_t> root, const ProbeStopFlag& stop_a,
    const ProbeStopFlag& stop_b, const MediaFactsReader& reader, uint64_t limit);

// The scanner's probe stages over these passes with `reader`: the drain
// after a scan (run_probe_pass) and the link thread's loop (whose error
// only ends the loop; what it probed is still reported).
void set_probe_scan_stages(scan::ScanStages& stages, MediaFactsReader reader);

}  // namespace corvale::jobs
