// run_scan: the scan of one root on the media-scan-ingest thread.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/task_thread.h"
#include "scan/ingest_loop.h"
#include "scan/paths.h"
#include "scan/root_registration.h"
#include "scan/scanner.h"
#include "scan/vanish.h"
#include "scan/walk_thread.h"

namespace corvale::scan {

namespace {

// The absolute path with every link resolved; the errno of the failure.
Result<std::string, int> canonical_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Err{errno};
  std::string out(resolved);
  ::free(resolved);
  return out;
}

}  // namespace

Result<void, ScanError> run_scan(const storage::Storage& storage, std::string_view root,
                                 const ScanOptions& options, const ScanStages& stages,
                                 const CancelFlag& cancel, ProgressSender& sender,
                                 ScanProgress& progress) {
  const std::string root_as_passed(root);
  auto canonical = canonical_path(root_as_passed);
  if (!canonical.ok()) return Err{io_failure(root_as_passed, canonical.error())};
  const std::string root_path = std::move(canonical).value();

  struct stat st {};
  if (::stat(root_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Err{ScanError{InvalidRoot{root_path}}};
  }

  auto exclusions = load_scan_exclusions(storage);
  if (!exclusions.ok()) return Err{ScanError{std::move(exclusions).error()}};
  ScanExclusions excluded = std::move(exclusions).value();
  for (const std::string& ex : excluded.excluded_roots) {
    if (path_starts_with(root_path, ex)) return Err{ScanError{InvalidRoot{root_path}}};
  }

  auto registered = register_scan_root(storage, root_path);
  if (!registered.ok()) return Err{ScanError{std::move(registered).error()}};

  auto ctx = std::make_shared<const ScanContext>(ScanContext{
      .registration = std::move(registered).value(),
      .root_path = root_path,
      .excluded_roots = std::move(excluded.excluded_roots),
      .exclude_patterns = std::move(excluded.patterns),
      .storage = storage,
      .cancel = cancel,
      .options = options,
  });

  if (is_cancelled(cancel)) return Err{ScanError{Cancelled{}}};

  auto [channel_tx, channel_rx] = new_scan_channel(kScanChannelCapacity);
  auto walk_sender = std::make_shared<ScanMessageSender>(std::move(channel_tx));
  auto walk = TaskThread<Result<void, ScanError>>::start(
      "media-scan-fingerprint", [ctx, walk_sender]() mutable -> Result<void, ScanError> {
        auto result = walk_and_fingerprint(*ctx, *walk_sender);
        walk_sender.reset();  // closes the channel before the thread ends
        return result;
      });
  walk_sender.reset();
  if (!walk.ok()) return Err{io_failure(root_as_passed, walk.error())};

  LinkRunner links(*ctx, stages);
  std::optional<Result<void, ScanError>> loop;
  try {
    loop.emplace(ingest_loop(*ctx, channel_rx, sender, progress, links, stages));
  } catch (...) {
    loop.emplace(Err{ScanError{WorkerPanicked{}}});
  }
  ProbeCounts linked = links.finish();
  channel_rx.close();
  if (!loop->ok()) cancel->store(true, std::memory_order_relaxed);
  std::optional<Result<void, ScanError>> walked = walk.value()->join();
  if (!walked) return Err{ScanError{WorkerPanicked{}}};
  if (!loop->ok()) return Err{std::move(*loop).error()};
  if (!walked->ok()) return Err{std::move(*walked).error()};

  std::vector<int64_t> affected;
  auto vanished = mark_vanished(ctx->registration.roots, ctx->root_path, storage, cancel);
  if (vanished.ok()) {
    progress.marked_missing = vanished.value().marked_missing;
    affected = std::move(vanished).value().affected_roots;
  } else if (vanished.error().is<Cancelled>()) {
    return Err{std::move(vanished).error()};
  } else {
    progress.error_text = to_string(vanished.error());
  }

  // A probe stage that ends with an error fails the scan once the folder
  // works are reconciled: its files are indexed, but the scan did not
  // complete.
  const int64_t root_id = ctx->registration.root_id;
  std::optional<storage::StorageError> probe_failure;
  if (stages.drain_probe_jobs) {
    // The status follows the drain: the scan is "running" until the
    // root's probe jobs are done, with what is probed and what waits.
    const ProbeProgress progress_of_drain = [&](const ProbeCounts& done, uint64_t waiting) {
      progress.probe_jobs = linked.jobs + done.jobs;
      progress.probe_marks = linked.marks + done.marks;
      progress.probe_waiting = waiting;
      sender.publish(progress);
    };
    auto drained = stages.drain_probe_jobs(storage, root_id, std::numeric_limits<uint64_t>::max(),
                                           cancel, progress_of_drain);
    progress.probe_waiting = 0;
    if (drained.ok()) {
      progress.probe_jobs = linked.jobs + drained.value().jobs;
      progress.probe_marks = linked.marks + drained.value().marks;
    } else {
      progress.probe_jobs = linked.jobs;
      progress.probe_marks = linked.marks;
      probe_failure = std::move(drained).error();
    }
  } else {
    progress.probe_jobs = linked.jobs;
    progress.probe_marks = linked.marks;
  }

  if (is_cancelled(cancel)) return Err{ScanError{Cancelled{}}};

  if (stages.reconcile_folder_works) {
    auto reconciled = stages.reconcile_folder_works(storage, root_id);
    if (reconciled.ok()) {
      progress.folder_works_changed = reconciled.value().changed;
    } else {
      progress.error_text = storage::to_string(reconciled.error());
    }
    for (int64_t other : affected) {
      if (other == root_id) continue;
      auto again = stages.reconcile_folder_works(storage, other);
      if (!again.ok()) progress.error_text = storage::to_string(again.error());
    }
  }

  if (is_cancelled(cancel)) return Err{ScanError{Cancelled{}}};
  if (probe_failure) return Err{ScanError{std::move(*probe_failure)}};
  return {};
}

}  // namespace corvale::scan
