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
// uncounted and the pass goes on. A claim or a commit that runs past its
// write budget (DeadlineExceeded, after run_probe_job's own tries) is an
// ordinary retry: the pass pauses kProbeOverrunPause times the number of
// overruns in a row and goes on; a job whose commit overran stays leased
// and is taken again once its lease runs out. Only kProbeOverrunLimit
// overruns in a row, or any other error, end the pass; that error is
// written to the log (options.log) and returned.
//
// When nothing is due, the pass still waits for the running jobs it would
// take once their lease runs out: those held by another process (one that
// was killed: no other process holds the catalogue) and those it left
// itself after an overrun. It sleeps (options.sleep) until the earliest of
// those leases ends, up to kProbeLeaseMs at a time and looking at the flags
// every kProbeWaitStep, then claims again; it ends when no such job is left.
//
//   auto counts = run_probe_pass(storage, root, stop, reader, UINT64_MAX);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "jobs/probe/media_facts.h"
#include "jobs/probe/probe_run.h"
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

inline constexpr int kProbeOverrunLimit = 8;
inline constexpr std::chrono::milliseconds kProbeOverrunPause{20};
inline constexpr std::chrono::milliseconds kProbeWaitStep{250};

struct ProbePassOptions {
  // A pause of the pass; by default a real sleep. Tests move their clock.
  std::function<void(std::chrono::milliseconds)> sleep{};
  // One line of the stage's log; by default standard error.
  std::function<void(std::string_view)> log{};
  // Passed to every run_probe_job.
  ProbeRunOptions run{};
};

// "probe:" + the process id + ":" + start_ms, all in decimal.
std::string probe_lease_owner(int64_t start_ms);

Result<ProbePassCounts, storage::StorageError> run_probe_pass(
    const storage::Storage& storage, std::optional<int64_t> root, const ProbeStopFlag& stop,
    const MediaFactsReader& reader, uint64_t limit, const ProbePassOptions& options = {});

Result<ProbePassCounts, storage::StorageError> run_probe_link_loop(
    const storage::Storage& storage, std::optional<int64_t> root, const ProbeStopFlag& stop_a,
    const ProbeStopFlag& stop_b, const MediaFactsReader& reader, uint64_t limit,
    const ProbePassOptions& options = {});

// The scanner's probe stages over these passes with `reader`: the drain
// after a scan (run_probe_pass, whose error ends the scan with it) and the
// link thread's loop (whose error is logged and only ends the loop: the
// drain after the scan takes up the jobs it left; what it probed is still
// reported).
void set_probe_scan_stages(scan::ScanStages& stages, MediaFactsReader reader,
                           ProbePassOptions options = {});

}  // namespace corvale::jobs
