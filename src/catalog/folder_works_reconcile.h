// Folder works reconciliation: keeps the folder works of the library roots
// in step with the folders and media files on disk. One run reads the
// present primary files of the available roots, keeps those whose root and
// containing folder exist on disk now, plans the content folders, writes
// each plan in transactions of at most 32 entries, clears the folder links
// no plan holds any more and deletes the folder works left without media.
//
// Callers: the scanner after each scan (the scanned root, then each further
// root its vanish step names) and the start-up catalogue pass (every root).
//
//   auto report = folder_works::reconcile(storage, root_id);
//   if (report.ok()) outcome.folders = report->folders;
//
// The run blocks its calling thread until it ends; it reads through read
// leases and plans on the blocking-task pool and writes through the single
// writer, holding no connection while it waits. Do not call it from a
// writer closure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "catalog/folder_plan.h"
#include "catalog/folder_work_records.h"
#include "storage/storage.h"

namespace corvale::catalog::folder_works {

// Most assignments of one plan write and most pairs of one unlink write.
inline constexpr size_t folder_batch_size = 32;

struct FolderReconcileReport {
  uint64_t folders = 0;   // plans whose writes all completed
  uint64_t linked = 0;    // media rows changed by plan writes
  uint64_t unlinked = 0;  // media rows changed by unlink writes
  uint64_t removed = 0;   // folder works deleted
  friend bool operator==(const FolderReconcileReport&, const FolderReconcileReport&) = default;
};

// Folder works keep their identity when the catalogue moves their files (a
// layout rewrites file entries, never media items): a plan of a folder
// without a folder work takes over the work its media belong to when that
// work's own folder has no plan any more (moved_folder_works), and media
// split off from a work whose folder still has a plan stay with it
// (kept_folder_links). Files moved outside the program come back as new
// media items and get a new work as before.
//
// One run over the available roots (only `root_filter` when given). A
// write that overran its time budget is sent again, three tries in all; the
// first other error, or a write that overran three times, ends the run and
// is returned; batches committed before it stay. A blob of odd length fails the run before any write with "invalid
// storage configuration: invalid scan configuration: invalid UTF-16 path
// BLOB". A root or folder missing on disk is no error: its rows are not
// planned and its folder works stay as they are.
Result<FolderReconcileReport, storage::StorageError> reconcile(const storage::Storage& storage,
                                                               std::optional<int64_t> root_filter);

// The pieces of a run, exposed for the scanner's own driver and for tests.

struct FolderRows {
  std::vector<std::pair<int64_t, std::string>> roots;  // (id, native folder path)
  std::vector<FolderFileRow> rows;
};

// Step 1 on a read connection: the available roots passing the filter and
// their present primary files.
Result<FolderRows, storage::StorageError> read_folder_rows(sqlite3* db,
                                                           std::optional<int64_t> root_filter);

struct PreparedPlans {
  std::vector<int64_t> reachable_roots;
  std::vector<FolderPlan> plans;
  // The media of the rows kept (their root and folder are there now),
  // planned or not.
  std::set<int64_t> present_media;
};

// Step 2: keeps the rows of roots and folders that are directories on disk
// now (each folder tested once) and plans them.
PreparedPlans prepare_folder_plans(const FolderRows& rows);

// The assignments of a plan: its tracks numbered from 1 with their discs,
// then its cover.
std::vector<FolderAssignment> folder_assignments(const FolderPlan& plan);

// The [begin, end) ranges that cut `count` entries into consecutive batches
// of at most folder_batch_size.
std::vector<std::pair<size_t, size_t>> batch_ranges(size_t count);

// Folder work id -> (root id, folder blob), for the reachable roots.
using FolderWorkPlaces = std::map<int64_t, std::pair<int64_t, std::vector<uint8_t>>>;

// The plans (by index) that take over an existing folder work instead of
// making a new one: a plan whose folder has no folder work, and a folder
// work of the same root that holds some of the plan's media (`old_links`)
// while its own folder has no plan. Each plan takes at most one work and
// each work goes to at most one plan, the pairs sharing most media first
// (then planner order).
std::map<size_t, int64_t> moved_folder_works(const std::vector<FolderPlan>& plans,
                                             const FolderLinkMap& old_links,
                                             const FolderWorkPlaces& places);

// The media that stay with the folder work they belong to although a plan
// names them: in a plan of a folder that has no folder work and takes none
// over (`moved`), every media item of a folder work in `places` (its files
// were moved away from the work's folder, which keeps the work). Media id
// -> that work.
FolderLinkMap kept_folder_links(const std::vector<FolderPlan>& plans, const FolderLinkMap& old_links,
                                const FolderWorkPlaces& places, const std::map<size_t, int64_t>& moved);

// The media that stay with their folder work although no plan names them:
// files that are there (`present_media`) but that the planner leaves out,
// such as the files directly in a root once a folder holds tracks there (a
// layout moving a root's own work file by file, the first file moved).
// Media id -> that work.
FolderLinkMap unplanned_folder_links(const std::vector<FolderPlan>& plans, const std::set<int64_t>& present_media,
                                     const FolderLinkMap& old_links, const FolderWorkPlaces& places);

// A list of ids as a compact JSON array ("[3,7]", "[]").
std::string json_id_array(const std::vector<int64_t>& ids);

}  // namespace corvale::catalog::folder_works
