// The removal plan of one work to hide: what may go without touching
// anything that belongs to another work.
//
// Planning reads committed catalogue state on one read connection and
// changes nothing. The plan says whether the whole library root can go
// (RemoveRoot), one folder of a root can be excluded (ExcludeFolder), or the
// work's files must be excluded one by one (ExcludeFiles); a work whose
// stored paths cannot be trusted (a path that does not decode, is empty,
// absolute or climbs with "..", or lies in an unknown root) is Refused with
// "WORK_UNSAFE" and nothing of it is touched.
//
//   auto plan = co_await plan_db(storage, work_id);   // none: no such work
//   if (plan && *plan) std::visit(..., (*plan)->action);
//
// Plans hold decoded native paths, never blobs. Paths compare by whole
// components with '/' as the only separator.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::roots {

// The code of a refused plan.
inline constexpr std::string_view kWorkUnsafe = "WORK_UNSAFE";

// One catalogue file that the plan covers. Its native path is `root_path`
// joined with `relative_path` (a plain relative path).
struct PlannedFile {
  std::string root_path;
  std::string relative_path;
  int64_t file_id = 0;
  int64_t media_id = 0;
  int64_t root_id = 0;
  int64_t byte_size = 0;
  friend bool operator==(const PlannedFile&, const PlannedFile&) = default;
};

// Exclude the folder `root_path`/`folder` (plain relative, never empty) and
// purge the listed files, which all lie in it.
struct ExcludeFolder {
  std::string root_path;
  std::string folder;
  int64_t root_id = 0;
  friend bool operator==(const ExcludeFolder&, const ExcludeFolder&) = default;
};
// Remove the whole library root; the listed files all lie in it.
struct RemoveRoot {
  int64_t root_id = 0;
  friend bool operator==(const RemoveRoot&, const RemoveRoot&) = default;
};
// Exclude each listed file by its own path and purge it.
struct ExcludeFiles {
  friend bool operator==(const ExcludeFiles&, const ExcludeFiles&) = default;
};
// Leave the work alone; `code` is "WORK_UNSAFE".
struct Refused {
  std::string code;
  friend bool operator==(const Refused&, const Refused&) = default;
};

using RemovalAction = std::variant<ExcludeFolder, RemoveRoot, ExcludeFiles, Refused>;

struct WorkRemovalPlan {
  int64_t work_id = 0;
  std::string title;               // display title, shown in failure entries
  std::vector<PlannedFile> files;  // empty for Refused
  RemovalAction action;
  friend bool operator==(const WorkRemovalPlan&, const WorkRemovalPlan&) = default;
};

// (root id, decoded native path), ascending id.
using RootPathList = std::vector<std::pair<int64_t, std::string>>;

// Every library root whose stored path decodes, ascending id.
Result<RootPathList, storage::StorageError> load_root_paths(sqlite3* db);

// A copy of the root's native path, or none.
std::optional<std::string> find_root_entry(const RootPathList& roots, int64_t root_id);

WorkRemovalPlan build_plan_entry(int64_t work_id, std::string title, RemovalAction action,
                                 std::vector<PlannedFile> files);

// The Refused plan of a work: code "WORK_UNSAFE", no files.
WorkRemovalPlan work_unsafe_error(int64_t work_id, std::string title);

// The plan of one work on a connection the caller holds: none when the work
// row is missing; a storage error when a query fails.
Result<std::optional<WorkRemovalPlan>, storage::StorageError> plan_work_removal(sqlite3* db,
                                                                                int64_t work_id);

// plan_work_removal as a blocking task on a read lease labelled
// "corvale::commands::works::plan_db".
asio::awaitable<Result<std::optional<WorkRemovalPlan>, storage::StorageError>> plan_db(
    storage::Storage storage, int64_t work_id);

}  // namespace corvale::roots
