#include "jobs/probe/probe_pass.h"

#include <unistd.h>

#include <utility>

#include "jobs/lease/job_time.h"
#include "jobs/probe/probe_queue.h"
#include "jobs/probe/probe_run.h"

namespace corvale::jobs {

namespace {

bool is_set(const ProbeStopFlag& flag) { return flag && flag->load(std::memory_order_relaxed); }

int64_t clock_ms(const storage::Storage& storage) {
  std::shared_ptr<const Clock> clock = storage.engine().clock;
  return clock ? unix_time_ms(*clock) : unix_time_ms();
}

// The claim-run loop shared by both passes.
Result<ProbePassCounts, storage::StorageError> drain(const storage::Storage& storage,
                                                     std::optional<int64_t> root,
                                                     const ProbeStopFlag& stop_a,
                                                     const ProbeStopFlag& stop_b,
                                                     const MediaFactsReader& reader, uint64_t limit,
                                                     ProbePassCounts& counts) {
  const std::string owner = probe_lease_owner(clock_ms(storage));
  while (counts.probed < limit && !is_set(stop_a) && !is_set(stop_b)) {
    std::optional<ProbeJob> job = TRY(claim_probe_job(storage, root, owner, clock_ms(storage)));
    if (!job) break;
    auto ran = run_probe_job(storage, std::move(*job), reader);
    if (!ran.ok()) {
      if (ran.error().is<storage::StaleLease>()) continue;
      return Err{std::move(ran).error()};
    }
    ++counts.probed;
    counts.linked += ran->linked ? 1 : 0;
    counts.unreadable += ran->unreadable ? 1 : 0;
  }
  return counts;
}

scan::ProbeCounts scan_counts(const ProbePassCounts& c) {
  return scan::ProbeCounts{c.probed, c.linked, c.unreadable};
}

}  // namespace

std::string probe_lease_owner(int64_t start_ms) {
  return "probe:" + std::to_string(static_cast<int64_t>(::getpid())) + ":" +
         std::to_string(start_ms);
}

Result<ProbePassCounts, storage::StorageError> run_probe_pass(const storage::Storage& storage,
                                                              std::optional<int64_t> root,
                                                              const ProbeStopFlag& stop,
                                                              const MediaFactsReader& reader,
                                                              uint64_t limit) {
  TRY(enqueue_kind_probes(storage, root));
  ProbePassCounts counts;
  return drain(storage, root, stop, nullptr, reader, limit, counts);
}

Result<ProbePassCounts, storage::StorageError> run_probe_link_loop(
    const storage::Storage& storage, std::optional<int64_t> root, const ProbeStopFlag& stop_a,
    const ProbeStopFlag& stop_b, const MediaFactsReader& reader, uint64_t limit) {
  ProbePassCounts counts;
  return drain(storage, root, stop_a, stop_b, reader, limit, counts);
}

void set_probe_scan_stages(scan::ScanStages& stages, MediaFactsReader reader) {
  stages.drain_probe_jobs =
      [reader](const storage::Storage& storage, std::optional<int64_t> root, uint64_t limit,
               const scan::CancelFlag& cancel) -> Result<scan::ProbeCounts, storage::StorageError> {
    auto counts = run_probe_pass(storage, root, cancel, reader, limit);
    if (!counts.ok()) return Err{std::move(counts).error()};
    return scan_counts(*counts);
  };
  stages.link_probe_loop = [reader](const storage::Storage& storage, int64_t root,
                                    const scan::StopFlag& stop, const scan::CancelFlag& cancel,
                                    uint64_t limit) -> scan::ProbeCounts {
    ProbePassCounts counts;
    (void)drain(storage, root, stop, cancel, reader, limit, counts);
    return scan_counts(counts);
  };
}

}  // namespace corvale::jobs
