#include "commands/roots/import_writes.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <utility>

#include "base/utf8.h"
#include "commands/command_errors.h"
#include "json/json.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "storage/statement.h"

namespace corvale::commands {

namespace {

using storage::Statement;
using storage::StorageError;

constexpr const char* kDeleteExcludedSql = "DELETE FROM excluded_root WHERE native_path=?1";
constexpr const char* kRootPathsSql = "SELECT native_path FROM library_root";
constexpr const char* kExcludedPathsSql = "SELECT native_path FROM excluded_root";
constexpr const char* kRootIdsAndPathsSql = "SELECT id,native_path FROM library_root";
constexpr const char* kDeleteRootExclusionSql =
    "DELETE FROM excluded_root WHERE native_path IN (SELECT native_path FROM library_root WHERE "
    "id=?1)";
constexpr const char* kInsertRootSql =
    "INSERT INTO library_root(native_path,path_key,display_name,parent_root_id) "
    "VALUES(?1,?1,?2,(SELECT id FROM library_root WHERE id=?3 AND parent_root_id IS NULL))";
constexpr const char* kReadSettingSql = "SELECT value_json FROM app_setting WHERE key=?1";
constexpr const char* kRootIdsSql = "SELECT id FROM library_root";
constexpr const char* kUpsertSettingSql =
    "INSERT INTO app_setting(key,value_json,updated_ms) VALUES(?1,?2,?3) ON CONFLICT(key) DO "
    "UPDATE SET value_json=excluded.value_json,updated_ms=excluded.updated_ms";

// Every BLOB of column 0; rows of another type are passed over.
Result<std::vector<std::string>, StorageError> blob_column(sqlite3* db, const char* sql) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return Err{std::move(stmt).error()};
  std::vector<std::string> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err{std::move(row).error()};
    if (!*row) return out;
    if (stmt->column_type(0) == SQLITE_BLOB) out.push_back(stmt->column_bytes(0));
  }
}

// Lifts the exclusions that a picked folder overrides.
Result<void, StorageError> lift_exclusions(sqlite3* db, const ImportRootRequest& request) {
  if (auto r = delete_excluded_root(db, request.path_blob); !r) return r;
  auto root_blobs = blob_column(db, kRootPathsSql);
  if (!root_blobs) return Err{std::move(root_blobs).error()};
  std::vector<std::string> roots_below;
  for (const std::string& blob : *root_blobs) {
    auto path = scan::decode_path_blob(blob);
    if (!path) continue;
    if (!scan::path_equal(*path, request.folder_path) &&
        scan::path_starts_with(*path, request.folder_path))
      roots_below.push_back(std::move(path).value());
  }
  auto excluded = blob_column(db, kExcludedPathsSql);
  if (!excluded) return Err{std::move(excluded).error()};
  for (const std::string& blob : *excluded) {
    auto path = scan::decode_path_blob(blob);
    if (!path) continue;
    bool lift = scan::path_starts_with(request.folder_path, *path);
    if (!lift && scan::path_starts_with(*path, request.folder_path)) {
      lift = std::none_of(roots_below.begin(), roots_below.end(), [&](const std::string& root) {
        return scan::path_starts_with(*path, root);
      });
    }
    if (lift) {
      if (auto r = delete_excluded_root(db, blob); !r) return r;
    }
  }
  return {};
}

// The deepest root whose folder contains the folder (first read on a tie).
Result<std::optional<int64_t>, StorageError> containing_root(sqlite3* db, std::string_view folder) {
  auto stmt = Statement::prepare(db, kRootIdsAndPathsSql);
  if (!stmt) return Err{std::move(stmt).error()};
  std::optional<int64_t> best;
  size_t best_depth = 0;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err{std::move(row).error()};
    if (!*row) return best;
    if (stmt->column_type(1) != SQLITE_BLOB)
      return Err{StorageError(storage::sqlite_access_error(storage::SqliteError::Kind::ColumnType,
                                                           "invalid column type for native_path"))};
    auto path = scan::decode_path_blob(stmt->column_bytes(1));
    if (!path) return Err{scan_error_message(path.error())};
    if (!scan::path_starts_with(folder, *path)) continue;
    const size_t depth = scan::path_components(*path).size();
    if (!best || depth > best_depth) {
      best = stmt->column_int64(0);
      best_depth = depth;
    }
  }
}

std::string root_display_name(std::string_view folder) {
  auto parts = scan::path_components(folder);
  if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return utf8_lossy(folder);
  return utf8_lossy(parts.back());
}

}  // namespace

Result<void, StorageError> delete_excluded_root(sqlite3* db, std::string_view path_blob) {
  auto stmt = Statement::prepare(db, kDeleteExcludedSql);
  if (!stmt) return Err{std::move(stmt).error()};
  stmt->bind_blob(1, path_blob);
  return stmt->run();
}

Result<ImportRootAnswer, StorageError> write_import_root(sqlite3* db,
                                                         const ImportRootRequest& request) {
  if (request.picked) {
    if (auto r = lift_exclusions(db, request); !r) return Err{std::move(r).error()};
  }
  auto found = containing_root(db, request.folder_path);
  if (!found) return Err{std::move(found).error()};
  if (*found) {
    auto stmt = Statement::prepare(db, kDeleteRootExclusionSql);
    if (!stmt) return Err{std::move(stmt).error()};
    stmt->bind(1, **found);
    if (auto r = stmt->run(); !r) return Err{std::move(r).error()};
    return ImportRootAnswer{.root_id = **found, .created = false};
  }
  auto stmt = Statement::prepare(db, kInsertRootSql);
  if (!stmt) return Err{std::move(stmt).error()};
  stmt->bind_blob(1, request.path_blob);
  stmt->bind(2, root_display_name(request.folder_path));
  if (request.drop_target) {
    stmt->bind(3, *request.drop_target);
  } else {
    stmt->bind_null(3);
  }
  if (auto r = stmt->run(); !r) return Err{std::move(r).error()};
  return ImportRootAnswer{.root_id = sqlite3_last_insert_rowid(db), .created = true};
}

std::vector<IntakeEntry> parse_intake_entries(std::string_view value_json) {
  auto parsed = json::parse(value_json);
  if (!parsed) return {};
  const json::Value::Array* items = parsed->as_array();
  if (items == nullptr) return {};
  std::vector<IntakeEntry> out;
  for (const json::Value& item : *items) {
    IntakeEntry entry;
    if (item.is_object()) {
      const json::Value* root = item.find("root");
      const json::Value* since = item.find("since");
      if (root == nullptr || since == nullptr || !root->get_i64(entry.root) ||
          !since->get_i64(entry.since))
        return {};
    } else if (const json::Value::Array* pair = item.as_array()) {
      if (pair->size() != 2 || !(*pair)[0].get_i64(entry.root) || !(*pair)[1].get_i64(entry.since))
        return {};
    } else {
      return {};
    }
    out.push_back(entry);
  }
  return out;
}

std::string write_intake_entries(const std::vector<IntakeEntry>& entries) {
  json::Writer w;
  w.begin_array();
  for (const IntakeEntry& e : entries) {
    w.begin_object();
    w.key("root");
    w.write_i64(e.root);
    w.key("since");
    w.write_i64(e.since);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

Result<void, StorageError> record_subtitles_intake(sqlite3* db,
                                                   const std::vector<int64_t>& root_ids,
                                                   int64_t since, int64_t now_ms) {
  std::vector<IntakeEntry> stored;
  {
    auto stmt = Statement::prepare(db, kReadSettingSql);
    if (!stmt) return Err{std::move(stmt).error()};
    stmt->bind(1, kSubtitlesIntakeKey);
    auto row = stmt->step();
    if (!row) return Err{std::move(row).error()};
    if (*row && stmt->column_type(0) == SQLITE_TEXT)
      stored = parse_intake_entries(stmt->column_bytes(0));
  }
  std::erase_if(stored, [&](const IntakeEntry& e) { return e.since < now_ms - kIntakeMaxAgeMs; });

  std::vector<IntakeEntry> fresh;
  std::set<int64_t> placed;
  for (int64_t id : root_ids) {
    if (!placed.insert(id).second) continue;
    int64_t earliest = since;
    for (const IntakeEntry& e : stored)
      if (e.root == id) earliest = std::min(earliest, e.since);
    fresh.push_back({id, earliest});
  }
  for (const IntakeEntry& e : stored)
    if (!placed.contains(e.root)) fresh.push_back(e);

  std::set<int64_t> existing;
  {
    auto stmt = Statement::prepare(db, kRootIdsSql);
    if (!stmt) return Err{std::move(stmt).error()};
    for (;;) {
      auto row = stmt->step();
      if (!row) return Err{std::move(row).error()};
      if (!*row) break;
      existing.insert(stmt->column_int64(0));
    }
  }
  std::erase_if(fresh, [&](const IntakeEntry& e) { return !existing.contains(e.root); });
  if (fresh.size() > kIntakeEntryLimit) fresh.resize(kIntakeEntryLimit);

  auto stmt = Statement::prepare(db, kUpsertSettingSql);
  if (!stmt) return Err{std::move(stmt).error()};
  stmt->bind(1, kSubtitlesIntakeKey);
  stmt->bind(2, write_intake_entries(fresh));
  stmt->bind(3, now_ms);
  return stmt->run();
}

}  // namespace corvale::commands
