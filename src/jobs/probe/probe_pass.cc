/*
 * Claims probe jobs one by one and runs them until the limit, a stop flag, an error or a lack of
 * work ends the pass. Drain holds that loop and its state: overruns in a row, jobs left leased,
 * and the last lease end seen. run_probe_pass queues kind probes before draining, while
 * run_probe_link_loop only drains and listens to two flags. set_probe_scan_stages offers both ways
 * of draining to the scan.
 */
#include "jobs/probe/probe_pass.h"

#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "base/diagnostic_line.h"
#include "jobs/lease/job_time.h"
#include "jobs/probe/probe_queue.h"
#include "jobs/probe/probe_run.h"

namespace corvale::jobs {

namespace {

// A null flag counts as not set, so a pass with one flag can hand nullptr for the other. Relaxed
// order is enough, as no other data is read on the strength of the flag.
bool is_set(const ProbeStopFlag& flag) { return flag && flag->load(std::memory_order_relaxed); }

int64_t clock_ms(const storage::Storage& storage) {
  std::shared_ptr<const Clock> clock = storage.engine().clock;
  return clock ? unix_time_ms(*clock) : unix_time_ms();
}

// The owners of this process's passes start with this.
std::string own_owner_prefix() {
  // Must stay the front part of what probe_lease_owner builds. The closing colon matters: without
  // it, process 42 would also match owners of process 4242.
  return "probe:" + std::to_string(static_cast<int64_t>(::getpid())) + ":";
}

void pause_for(const ProbePassOptions& options, std::chrono::milliseconds d) {
  if (options.sleep)
    options.sleep(d);
  else
    std::this_thread::sleep_for(d);
}

void log_line(const ProbePassOptions& options, const std::string& line) {
  if (options.log)
    options.log(line);
  else
    write_diagnostic_line(line);
}

bool is_overrun(const storage::StorageError& e) { return e.is<storage::DeadlineExceeded>(); }

// The claim-run loop shared by both passes.
class Drain {
 public:
  // Storage, reader and options are held by reference and must outlive the Drain; the flags are
  // copied.
  Drain(const storage::Storage& storage, std::optional<int64_t> root, ProbeStopFlag stop_a,
        ProbeStopFlag stop_b, const MediaFactsReader& reader, const ProbePassOptions& options)
      : storage_(storage),
        root_(root),
        stop_a_(std::move(stop_a)),
        stop_b_(std::move(stop_b)),
        reader_(reader),
        options_(options) {}

  // `counts` belongs to the caller and is updated job by job, so it still shows the work done when
  // an error ends the run.
  Result<void, storage::StorageError> run(uint64_t limit, ProbePassCounts& counts) {
    const std::string owner = probe_lease_owner(clock_ms(storage_));
    // Only finished jobs use up the limit; stale leases and overruns do not. This loop looks at
    // the flags between jobs.
    while (counts.probed < limit && !stopped()) {
      auto claimed = claim_probe_job(storage_, root_, owner, clock_ms(storage_));
      if (!claimed.ok()) {
        TRY(overran(std::move(claimed).error(), "claim"));
        continue;
      }
      if (!*claimed) {
        if (!TRY(wait_for_leases())) break;
        continue;
      }
      // Taken now, because the claimed job is moved into run_probe_job below.
      const int64_t job_id = (*claimed)->job_id;
      auto ran = run_probe_job(storage_, std::move(**claimed), reader_, options_.run);
      if (!ran.ok()) {
        // The job is no longer this pass's, so it is neither counted nor remembered in left_.
        if (ran.error().is<storage::StaleLease>()) continue;
        TRY(overran(std::move(ran).error(), "commit"));
        // Still leased by this pass: taken again once the lease runs out.
        left_.push_back(job_id);
        continue;
      }
      // Only a finished job ends the row, so overruns at claims and at commits add up together.
      overruns_ = 0;
      ++counts.probed;
      counts.linked += ran->linked ? 1 : 0;
      counts.unreadable += ran->unreadable ? 1 : 0;
    }
    return {};
  }

 private:
  bool stopped() const { return is_set(stop_a_) || is_set(stop_b_); }

  // An overrun is retried after a pause that grows with the overruns in a
  // row; anything else, or too many overruns in a row, ends the pass.
  Result<void, storage::StorageError> overran(storage::StorageError e, const char* step) {
    // With a limit of N, N overruns in a row are retried and the next one ends the pass. Other
    // errors end it at once, without being counted.
    if (!is_overrun(e) || ++overruns_ > kProbeOverrunLimit) {
      log_line(options_, std::string("probe: stage stopped at a ") + step + ": " +
                             storage::to_string(e));
      return Err{std::move(e)};
    }
    log_line(options_, std::string("probe: a ") + step +
                           " ran past its write budget; trying again (" +
                           std::to_string(overruns_) + " in a row)");
    // The first overrun waits one unit, the second two, and so on.
    pause_for(options_, kProbeOverrunPause * overruns_);
    return {};
  }

  // Sleeps until the earliest lease this pass would take runs out; false
  // when there is none (the pass is done).
  Result<bool, storage::StorageError> wait_for_leases() {
    auto end = next_probe_lease_end(storage_, root_, own_owner_prefix(), left_);
    if (!end.ok()) {
      log_line(options_, "probe: stage stopped: " + storage::to_string(end.error()));
      return Err{std::move(end).error()};
    }
    if (!*end) return false;
    const int64_t now = clock_ms(storage_);
    // A lease end of 5000 seen at 5200 returns true once, for one more claim; if the next wait
    // finds 5000 again, the pass ends.
    if (**end <= now) {
      // Ran out already, yet the claim took nothing: stop rather than spin.
      if (last_end_ == **end) return false;
      last_end_ = **end;
      return true;
    }
    last_end_ = **end;
    // The cap keeps a far-off lease end from holding a single wait longer than one lease time, and
    // the short steps let a stop flag end it early.
    auto remaining = std::chrono::milliseconds(std::min(**end - now, kProbeLeaseMs));
    while (remaining.count() > 0 && !stopped()) {
      const auto step = std::min(remaining, kProbeWaitStep);
      pause_for(options_, step);
      remaining -= step;
    }
    // A stop gives false, which leaves the loop in run as a normal end and not an error.
    return !stopped();
  }

  const storage::Storage& storage_;
  std::optional<int64_t> root_;
  ProbeStopFlag stop_a_;
  ProbeStopFlag stop_b_;
  const MediaFactsReader& reader_;
  const ProbePassOptions& options_;
  int overruns_ = 0;
  // Jobs whose commit overran; ids are added and never taken out during a run.
  std::vector<int64_t> left_;
  std::optional<int64_t> last_end_;
};

scan::ProbeCounts scan_counts(const ProbePassCounts& c) {
  return scan::ProbeCounts{c.probed, c.linked, c.unreadable};
}

}  // namespace

// The start time tells passes of one process apart when they begin in different milliseconds.
std::string probe_lease_owner(int64_t start_ms) {
  return "probe:" + std::to_string(static_cast<int64_t>(::getpid())) + ":" +
         std::to_string(start_ms);
}

Result<ProbePassCounts, storage::StorageError> run_probe_pass(
    const storage::Storage& storage, std::optional<int64_t> root, const ProbeStopFlag& stop,
    const MediaFactsReader& reader, uint64_t limit, const ProbePassOptions& options) {
  // Queued before draining, so that this same pass can claim the new jobs.
  auto enqueued = enqueue_kind_probes(storage, root);
  if (!enqueued.ok()) {
    log_line(options, "probe: stage stopped: " + storage::to_string(enqueued.error()));
    return Err{std::move(enqueued).error()};
  }
  ProbePassCounts counts;
  TRY(Drain(storage, root, stop, nullptr, reader, options).run(limit, counts));
  return counts;
}

Result<ProbePassCounts, storage::StorageError> run_probe_link_loop(
    const storage::Storage& storage, std::optional<int64_t> root, const ProbeStopFlag& stop_a,
    const ProbeStopFlag& stop_b, const MediaFactsReader& reader, uint64_t limit,
    const ProbePassOptions& options) {
  ProbePassCounts counts;
  TRY(Drain(storage, root, stop_a, stop_b, reader, options).run(limit, counts));
  return counts;
}

void set_probe_scan_stages(scan::ScanStages& stages, MediaFactsReader reader,
                           ProbePassOptions options) {
  // Both closures keep their own copies of reader and options, since they outlive this call and
  // Drain only refers to them.
  stages.drain_probe_jobs =
      [reader, options](const storage::Storage& storage, std::optional<int64_t> root,
                        uint64_t limit,
                        const scan::CancelFlag& cancel)
      -> Result<scan::ProbeCounts, storage::StorageError> {
    auto counts = run_probe_pass(storage, root, cancel, reader, limit, options);
    if (!counts.ok()) return Err{std::move(counts).error()};
    return scan_counts(*counts);
  };
  stages.link_probe_loop = [reader, options](const storage::Storage& storage, int64_t root,
                                             const scan::StopFlag& stop,
                                             const scan::CancelFlag& cancel,
                                             uint64_t limit) -> scan::ProbeCounts {
    // The error is in the log; the drain after the scan goes on from here.
    ProbePassCounts counts;
    (void)Drain(storage, root, stop, cancel, reader, options).run(limit, counts);
    return scan_counts(counts);
  };
}

}  // namespace corvale::jobs
