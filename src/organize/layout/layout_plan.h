// The layout planner: a list of works and a template become a layout batch,
// one organize_batch row in state 'planned' and one organize_op row per
// planned move, without touching a file.
//
//   auto view = co_await plan_layout(storage, ids, tpl);   // BatchView or StorageError
//
// For each work the planner decides whether its folder moves as a whole
// ("move_dir"), its files move one by one ("move_file": the folder is the
// root itself, or it holds files of no work or of another work), or not at
// all: a Skipped record with its reason. A folder that a ZIP archive beside
// it was unpacked into moves with its archive (unpacked_archive.h): one
// more "move_file" op of the same work right after the folder's. Targets are made unique against the
// targets already given out in the plan and against the disk as found.
//
// Catalogue paths come from outside: every look at the disk goes through the
// beneath-root helpers (beneath/beneath.h), so no link below the root is
// followed and nothing outside the root is probed. A candidate target counts
// as taken when anything, a dangling link included, has its name: the moves
// never replace, so a name a link holds is no free name.
//
// Paths are relative to their root, names joined by '/' (scan/path_blob.h).
// plan_layout runs on a command's task; load_layout_work and the other
// catalogue reads run on a leased read connection on a blocking task.
#pragma once  // Map: docs/architecture.md#organize

#include <asio/awaitable.hpp>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "organize/layout/existing_folders.h"
#include "organize/layout/layout_batch.h"
#include "organize/layout/layout_work.h"
#include "records/interface_payloads.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::organize::layout {

inline constexpr size_t kMaxPlanWorks = 5000;
inline constexpr size_t kMaxGenericLevelsClimbed = 2;
// The budget of the one transaction that writes a plan.
inline constexpr std::chrono::nanoseconds kPlanWriteBudget{500'000'000};

inline constexpr std::string_view kNoWorks = "NO_WORKS";
inline constexpr std::string_view kMultipleRoots = "MULTIPLE_ROOTS";
inline constexpr std::string_view kNoFiles = "NO_FILES";
inline constexpr std::string_view kNestedLibraryFolder = "NESTED_LIBRARY_FOLDER";
inline constexpr std::string_view kTemplateEmpty = "TEMPLATE_EMPTY";
inline constexpr std::string_view kAlreadyInPlace = "ALREADY_IN_PLACE";
inline constexpr std::string_view kTargetInsideWork = "TARGET_INSIDE_WORK";

// One planned move; from and to are relative to the root.
struct PlannedOp {
  std::string kind;  // "move_dir" or "move_file"
  int64_t work_id = 0;
  int64_t root_id = 0;
  std::string from;
  std::string to;
  friend bool operator==(const PlannedOp&, const PlannedOp&) = default;
};

// The targets one plan has given out: (root id, path_compare_key).
using PlannedTargets = std::set<std::pair<int64_t, std::string>>;

// The ids a plan takes: those above 0, each once, in the order given, the
// first kMaxPlanWorks of them.
std::vector<int64_t> taken_plan_ids(const std::vector<int64_t>& ids);

// The folder, relative to the root, that holds all the paths: the longest
// run of components their parents share (compared exactly), then at most
// two trailing generic folder names ("mp3", "音声") dropped. "" for an empty
// list or when the paths share nothing.
std::string common_path_prefix(const std::vector<std::string>& paths);

// True when the plan gave out the candidate already, or when the root holds
// any entry at the candidate's place: the entry itself is looked at without
// following a link, its parents are walked beneath the root. A place that
// cannot be looked at counts as free (the move tests again and refuses).
bool target_taken(const PlannedTargets& targets, int64_t root_id, const std::string& root_path,
                  const std::string& candidate);

// The value of one accepted 'language' evidence row of the work, or none.
Result<std::optional<std::string>, storage::StorageError> accepted_work_language(sqlite3* db,
                                                                                 int64_t work_id);

// True when the root holds a file entry in any state whose relative path
// blob starts with `prefix` (byte-exact) and that belongs to no work or to
// another work than `work_id`.
Result<bool, storage::StorageError> folder_has_files(sqlite3* db, int64_t root_id,
                                                     std::string_view prefix, int64_t work_id);

// The work as the layout sees it, on the given read connection; none when
// the id names no work or the work has no present file. Fails with
// MULTIPLE_ROOTS when its present files lie in more than one root, and with
// the undecodable-path error of a root or relative path blob that does not
// decode.
Result<std::optional<LayoutWork>, storage::StorageError> load_layout_work(sqlite3* db,
                                                                          int64_t work_id);
// load_layout_work on one read lease, as a blocking task.
asio::awaitable<Result<std::optional<LayoutWork>, storage::StorageError>> load(
    storage::Storage storage, int64_t work_id);

// Plans one loaded work into `ops` or `skipped`, sharing the plan's targets
// and folder cache. `loaded` is the outcome of load().
void plan_one_work(int64_t work_id,
                   const Result<std::optional<LayoutWork>, storage::StorageError>& loaded,
                   std::string_view tpl, PlannedTargets& targets, LayoutCache& cache,
                   std::vector<PlannedOp>& ops, std::vector<records::Skipped>& skipped);

// The write step of a plan (inside one write transaction): the batch row
// with `now_ms`, the template as given and the note, then one op row per
// planned move with seq 0, 1, ... The new batch id.
Result<int64_t, storage::StorageError> write_layout_plan(sqlite3* db, std::string_view tpl,
                                                         std::string_view note,
                                                         const std::vector<PlannedOp>& ops,
                                                         int64_t now_ms);

// The whole plan: the template test (its code), the ids (NO_WORKS), one
// load per work in turn, the write under kPlanWriteBudget, and the view of
// the new batch read back.
asio::awaitable<Result<BatchView, storage::StorageError>> plan_layout(storage::Storage storage,
                                                                      std::vector<int64_t> ids,
                                                                      std::string tpl);

}  // namespace corvale::organize::layout
