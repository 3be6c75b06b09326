/*
 * Runs the start-up catalogue pass on a detached thread, with hooks that publish progress, drain
 * probe jobs and analyse works, turning the summaries into the catalogue's count types. Unfinished
 * scans are looked up and marked as resuming before the pass, and queued after it returns.
 */
#include "shell/backend/post_import_pass.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "assets/media_probe.h"
#include "catalog/startup_pass.h"
#include "commands/resumed_scans.h"
#include "organize/analyze/run.h"
#include "runtime/runtime.h"
#include "services/probe/probe_pass.h"
#include "shell/backend/scan_stages.h"

namespace corvale::shell {

namespace {

// The roots whose last scan a kill cut short or whose first scan never
// started; none when they cannot be read.
std::vector<int64_t> unfinished_roots(const std::shared_ptr<commands::DesktopState>& state,
                                      const services::UnfinishedScans& unfinished) {
  auto roots = services::roots_to_resume(state->storage, unfinished);
  if (!roots.ok()) {
    std::fprintf(stderr, "corvale: unfinished scans: %s\n",
                 storage::to_string(roots.error()).c_str());
    // A failed read is logged and treated as no roots, so the pass still runs but resumes nothing.
    return {};
  }
  return std::move(roots).value();
}

}  // namespace

Result<void, Error> start_post_import_pass(StateSlot& slot, const ServiceContext& context) {
  std::shared_ptr<commands::DesktopState> state = slot.read(&StateSlot::state);
  if (!state) return Err{Error{"the desktop state is not set up"}};
  catalog::StartupPassHooks hooks;
  hooks.publish_library_progress = [state] { commands::publish_library_progress(*state); };
  storage::Storage storage = context.storage;
  hooks.drain_probe_jobs = [storage]() -> Result<catalog::ProbeDrainCounts, storage::StorageError> {
    auto counts = services::run_probe_pass(storage, std::nullopt, nullptr,
                                           assets::media_facts_reader(), UINT64_MAX,
                                           probe_pass_options());
    if (!counts.ok()) return Err{std::move(counts).error()};
    return catalog::ProbeDrainCounts{counts->probed, counts->linked, counts->unreadable};
  };
  hooks.analyze = [storage]() -> Result<catalog::AnalysisCounts, storage::StorageError> {
    auto summary = organize::analyze::wait_for_background_analysis(storage, std::nullopt, {});
    if (!summary.ok()) return Err{std::move(summary).error()};
    return catalog::AnalysisCounts{summary->works, summary->skipped, summary->applied,
                                   summary->suggested};
  };
  std::shared_ptr<services::UnfinishedScans> unfinished = slot.read(&StateSlot::unfinished_scans);
  // The thread outlives this call, so it captures copies: the shared pointers keep the state and
  // the scan record alive until it ends. `unfinished` may be null, and then no root is resumed.
  std::thread([storage, hooks, state, unfinished] {
    std::vector<int64_t> resume;
    if (unfinished) resume = unfinished_roots(state, *unfinished);
    commands::mark_scans_resuming(*state, resume);
    catalog::run_startup_catalog_pass(storage, hooks);
    if (resume.empty()) return;
    // Queueing moves the list, so this comes after its last other use; the task is then detached
    // and nothing here waits for it.
    auto task = commands::queue_resumed_scans(*state, std::move(resume));
    runtime::spawn_detached(std::move(task), "resume unfinished scans");
  }).detach();
  // Success means only that the thread was started; the outcome of the pass does not reach the
  // caller.
  return {};
}

}  // namespace corvale::shell
