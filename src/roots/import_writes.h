// The two catalogue writes of a path import. Each runs inside one
// write_transaction closure on the writer's connection (default budget).
//
// write_import_root resolves one imported folder to a root: the deepest
// registered root whose folder contains (or is) the folder, or a new
// library_root row, which joins the drop target's group only when the drop
// target is an existing top-level root. A picked folder first lifts the
// exclusions it overrides: its own, those of folders above it, and those
// below it that no other root below it covers.
//
// record_subtitles_intake keeps the setting "subtitles.intake": at most 8
// {"root":id,"since":ms} entries, latest import first, none older than
// seven days, none for a root that no longer exists.
//
//   auto answer = write_transaction(storage, [&](sqlite3* db) {
//     return write_import_root(db, {drop_target, blob, folder, picked});
//   }).wait();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::roots {

struct ImportRootRequest {
  std::optional<int64_t> drop_target;
  std::string path_blob;    // encode_path_blob(folder_path)
  std::string folder_path;  // native, canonical
  bool picked = false;
};

struct ImportRootAnswer {
  int64_t root_id = 0;
  bool created = false;
  friend bool operator==(const ImportRootAnswer&, const ImportRootAnswer&) = default;
};

Result<ImportRootAnswer, storage::StorageError> write_import_root(sqlite3* db,
                                                                  const ImportRootRequest& request);

// DELETE FROM excluded_root WHERE native_path=?1
Result<void, storage::StorageError> delete_excluded_root(sqlite3* db, std::string_view path_blob);

inline constexpr std::string_view kSubtitlesIntakeKey = "subtitles.intake";
inline constexpr size_t kIntakeEntryLimit = 8;
inline constexpr int64_t kIntakeMaxAgeMs = 604800000;  // seven days

struct IntakeEntry {
  int64_t root = 0;
  int64_t since = 0;
  friend bool operator==(const IntakeEntry&, const IntakeEntry&) = default;
};

// The stored entries; empty for anything that does not read as the list.
std::vector<IntakeEntry> parse_intake_entries(std::string_view value_json);
// The compact JSON form: [{"root":3,"since":1700000000000}].
std::string write_intake_entries(const std::vector<IntakeEntry>& entries);

Result<void, storage::StorageError> record_subtitles_intake(sqlite3* db,
                                                            const std::vector<int64_t>& root_ids,
                                                            int64_t since, int64_t now_ms);

}  // namespace corvale::roots
