// Probe passes: drain the probe stage's queue a batch of jobs at a time.
//
// run_probe_pass queues the kind probes first (enqueue_kind_probes), then
// claims and runs due probe jobs until none is due, `limit` jobs have been
// probed or the stop flag is set; run_probe_link_loop does the same without
// the enqueue and stops on either of two flags. Flags and limit are read
// only between batches: a claimed batch always runs to its end. Every claim
// of a pass uses one owner, "probe:<pid>:<start ms>".
//
// A batch is one batch pass of the stage runner
// (services/stage/stage_batch_pass.h), run to its end on the calling thread:
// one claim takes up to the batch size of the oldest due jobs
// after the last one the pass took (from the start again once nothing is
// left after it); their files are read on options.readers threads at once;
// their commits go in one transaction. A commit whose lease was lost
// (StaleLease) is skipped uncounted and the pass goes on.
//
// The batches overlap: a batch's files start being read as soon as it is
// claimed, on a thread of its own, and before a batch commits the pass
// claims up to kProbeBatchesAhead more (unless a flag is set or the limit
// is taken), so that their files are read while the writer commits and
// neither waits for the other. A batch claimed ahead runs to its end like
// any other; a claim ahead that fails or finds nothing only claims no more
// that time.
//
// No write past its budget (DeadlineExceeded) ends a pass:
//   - a claim past its budget halves the batch size and is made again after
//     a pause of kProbeOverrunPause times the overruns in a row (at most
//     kProbeOverrunLimit times);
//   - a batch's commit past its budget, or failing otherwise, is made again
//     as two halves, down to one job (the batch size halves with it and
//     doubles again, up to kProbeBatchMax, after each full batch);
//   - a job whose commit alone overruns on kProbeCommitTries tries is failed
//     with kProbeOverBudgetCode (the batch pass's record, once the batch's
//     other commits are made), and the pass goes on;
//   - the kind probes are queued kKindProbePart file ids a transaction; a
//     part past its budget is made again as two halves, down to
//     kKindProbeSmallestPart ids, and one that still overruns is left for
//     the next pass.
// Any other error of a claim, a file part or a job's commit alone ends the
// pass; it is written to the log (options.log) and returned.
//
// When nothing is due, the pass still waits for the running jobs it would
// take once their lease runs out: those held by another process (one that
// was killed: no other process holds the catalogue) and those it left
// itself. It sleeps (options.sleep) until the earliest of those leases
// ends, up to kProbeLeaseMs at a time and looking at the flags every
// kProbeWaitStep, then claims again; it ends when no such job is left.
//
// options.progress, when set, hears the counts so far and the jobs still
// waiting (waiting_probe_jobs) at the start and after a batch, at most once
// every kProbeProgressInterval by the storage's clock.
//
//   auto counts = run_probe_pass(storage, root, stop, reader, UINT64_MAX);
#pragma once  // Map: docs/architecture.md#services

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

namespace corvale::services {

using jobs::MediaFactsReader;
using jobs::ProbeRunOptions;

struct ProbePassCounts {
  uint64_t probed = 0;      // committed runs
  uint64_t linked = 0;      // committed runs that linked their file
  uint64_t unreadable = 0;  // committed runs with "probe_unreadable"
  friend bool operator==(const ProbePassCounts&, const ProbePassCounts&) = default;
};

using ProbeStopFlag = std::shared_ptr<std::atomic<bool>>;

inline constexpr int kProbeOverrunLimit = 8;
inline constexpr size_t kProbeBatchMax = 256;
inline constexpr size_t kProbeBatchesAhead = 2;
inline constexpr int64_t kKindProbePart = 8192;
inline constexpr int64_t kKindProbeSmallestPart = 1024;
inline constexpr std::chrono::milliseconds kProbeProgressInterval{200};
inline constexpr std::chrono::milliseconds kProbeOverrunPause{20};
inline constexpr std::chrono::milliseconds kProbeWaitStep{250};

struct ProbePassOptions {
  // A pause of the pass; by default a real sleep. Tests move their clock.
  std::function<void(std::chrono::milliseconds)> sleep{};
  // One line of the stage's log; by default standard error.
  std::function<void(std::string_view)> log{};
  // Passed to every batch's file part and commit.
  ProbeRunOptions run{};
  // The first batch size (1 to kProbeBatchMax).
  size_t batch = kProbeBatchMax;
  // Threads reading a batch's files at once; above 1 the reader must be
  // safe to call from several threads.
  size_t readers = 1;
  // What the pass has done and how many of its jobs wait (see above).
  std::function<void(const ProbePassCounts& done, uint64_t waiting)> progress{};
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

}  // namespace corvale::services
