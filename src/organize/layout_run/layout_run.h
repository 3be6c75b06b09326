// The layout journal runs: applying a planned batch step by step, undoing
// it last step first, and recovering from a run that a crash cut short.
//
//   RunOptions run{.marker_folder = data_dir / kMarkerFolderName};
//   auto view = co_await apply(storage, batch_id, run);   // BATCH_MISSING, BATCH_NOT_PLANNED
//   auto back = co_await undo(storage, batch_id, run);
//   auto report = co_await recover_layout_runs(storage, run);  // at set-up, before any scan
//
// Apply: a batch "planned", "running" or "failed" goes "running", then
// every "planned" or "failed" op runs in seq order until the first failed
// move; the batch ends "done" or "failed". An op whose source is gone while
// its target holds an entry of the op's kind (a folder for "move_dir", a
// regular file for "move_file", never a link) counts as moved: only the
// catalogue is rewritten. Undo: every "done" op, highest seq first, moves
// back; a missing item becomes "skipped" while the root is reachable and no
// move back of this run failed, any other failure (a taken place included:
// the files are still where the layout moved them) keeps the op "done" with
// its error, to be tried again by a later undo; the batch ends "undone" or
// "failed".
// Folder works follow their files as each op's paths are rewritten
// (layout_rewrite.h); at the end of every run the batch's note names the
// folder works of its ops that lie split over several folders
// (kFolderWorkSplit).
//
// Every move goes through move_path_no_overwrite (no replacing rename, no
// link followed, copies fsynced before a source is removed). Before an op's
// files are touched an intent marker is made durable (layout_marker.h); a
// copy records the identity of the target it created and reaches "copied"
// durably before the source is removed; the marker goes only after the
// op's state write committed. A move that failed after a complete copy
// keeps its marker, so that the next run finishes it.
//
// Recovery, per marker, at the start of every apply and undo and at
// set-up: an op already past the marker's run is cleared; source present
// and target absent is cleared (nothing happened); source absent with the
// target of the recorded identity, or phase "copied", is finished (the rest
// of the source removed where the copy holds each entry, the catalogue
// rewritten, the state written); a partial copy beside its whole source is
// taken back (only entries the source still holds); anything else touches
// nothing on disk and records the op "failed" with "SOURCE_MISSING" or
// "TARGET_EXISTS" (and its batch "failed"). A root that cannot be opened
// keeps its markers for a later recovery. No entry is removed that another
// copy does not hold.
//
// Runs are not kept apart here: the caller holds the layout gate (the
// organizer commands do) so that two runs, or a run and a root scan, never
// overlap.
#pragma once  // Map: docs/architecture.md#organize

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "organize/layout/layout_batch.h"
#include "organize/layout_run/layout_marker.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::organize::layout {

inline constexpr std::string_view kBatchNotPlanned = "BATCH_NOT_PLANNED";
// The code of a marker folder or marker file that cannot be written.
inline constexpr std::string_view kLayoutMarkerFailed = "LAYOUT_MARKER_FAILED";

struct RunOptions {
  std::filesystem::path marker_folder;
  // Called at each named point of a run (a test's fault points); may be empty.
  std::function<void(std::string_view point)> probe;
#ifdef CORVALE_LAYOUT_FAULTS
  // Ops whose moves are made to cross volumes (the rename fails with EXDEV).
  std::function<bool(const LayoutOp&)> cross_volume;
#endif
};

struct RecoveryReport {
  size_t cleared = 0;      // nothing to do, or a partial copy taken back
  size_t finished = 0;     // the move was complete: catalogue and state caught up
  size_t failed = 0;       // recorded "failed" with SOURCE_MISSING or TARGET_EXISTS
  // Markers kept (an unreachable root, a removal that failed), by op id,
  // with the reason.
  std::map<int64_t, std::string> kept;
  std::vector<std::string> unreadable;  // marker files that do not parse
};

asio::awaitable<Result<RecoveryReport, storage::StorageError>> recover_layout_runs(storage::Storage storage,
                                                                                  RunOptions options);

asio::awaitable<Result<BatchView, storage::StorageError>> apply(storage::Storage storage, int64_t batch_id,
                                                                RunOptions options);

asio::awaitable<Result<BatchView, storage::StorageError>> undo(storage::Storage storage, int64_t batch_id,
                                                               RunOptions options);

}  // namespace corvale::organize::layout
