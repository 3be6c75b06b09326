// The start-up catalogue pass: once per program start, in the background,
// brings the derived state of the catalogue up to date in five steps run
// one after another: kind probes, exclusions that name roots, folder works,
// the organizer's analysis and the track numbers of local albums. A step
// that fails (an error or an exception) is written to the log, "start-up
// pass: <step> failed: <error>", and the next one runs; each step that
// reports a change publishes library progress.
//
// The kind probes, the analysis and the progress publication belong to
// other subsystems and come in as hooks; an absent hook is a step with
// nothing to do.
//
//   StartupPassHooks hooks;
//   hooks.publish_library_progress = [state] { publish_library_progress(*state); };
//   std::thread([storage, hooks] { run_startup_catalog_pass(storage, hooks); }).detach();
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "storage/storage.h"

namespace corvale::catalog {

// What the kind-probe step reports: jobs processed and the two yes/no
// counts of their results.
struct ProbeDrainCounts {
  uint64_t processed = 0;
  uint64_t first = 0;
  uint64_t second = 0;
};

// What the organizer analysis reports: works analysed, skipped, applied,
// suggested.
struct AnalysisCounts {
  uint64_t works = 0;
  uint64_t skipped = 0;
  uint64_t applied = 0;
  uint64_t suggested = 0;
};

struct StartupPassHooks {
  // drain_probe_jobs over every root without a limit.
  std::function<Result<ProbeDrainCounts, storage::StorageError>()> drain_probe_jobs;
  // The organizer analysis of every live work, not forced.
  std::function<Result<AnalysisCounts, storage::StorageError>()> analyze;
  // Publishes library progress (throttled by the command layer).
  std::function<void()> publish_library_progress;
  // One line of the log; standard error when absent.
  std::function<void(std::string_view)> log;
};

// The exclusion step's statement: an excluded folder that is itself a
// library root loses its exclusion.
inline constexpr const char* kDropRootExclusionsSql =
    "DELETE FROM excluded_root WHERE native_path IN (SELECT native_path FROM library_root)";

// Runs the five steps and returns when the last is done; never fails.
// Blocks the calling thread: run it on a thread of its own, not on the
// blocking-task pool.
void run_startup_catalog_pass(const storage::Storage& storage, const StartupPassHooks& hooks);

}  // namespace corvale::catalog
