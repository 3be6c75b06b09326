#include "roots/import_writes.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <utility>

#include "base/utf8.h"
#include "json/json.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "storage/statement.h"

namespace corvale::roots {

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
  auto stmt = TRY(Statement::prepare(db, sql));
  std::vector<std::string> out;
  while (TRY(stmt.step())) {
    if (stmt.column_type(0) == SQLITE_BLOB) out.push_back(stmt.column_bytes(0));
  }
  return out;
}

// Lifts the exclusions that a picked folder overrides.
Result<void, StorageError> lift_exclusions(sqlite3* db, const ImportRootRequest& request) {
  TRY(delete_excluded_root(db, request.path_blob));
  std::vector<std::string> roots_below;
  for (const std::string& blob : TRY(blob_column(db, kRootPathsSql))) {
    auto path = scan::decode_path_blob(blob);
    if (!path) continue;
    if (!scan::path_equal(*path, request.folder_path) &&
        scan::path_starts_with(*path, request.folder_path))
      roots_below.push_back(std::move(path).value());
  }
  for (const std::string& blob : TRY(blob_column(db, kExcludedPathsSql))) {
    auto path = scan::decode_path_blob(blob);
    if (!path) continue;
    bool lift = scan::path_starts_with(request.folder_path, *path);
    if (!lift && scan::path_starts_with(*path, request.folder_path)) {
      lift = std::none_of(roots_below.begin(), roots_below.end(), [&](const std::string& root) {
        return scan::path_starts_with(*path, root);
      });
    }
    if (lift) TRY(delete_excluded_root(db, blob));
  }
  return {};
}

// The deepest root whose folder contains the folder (first read on a tie).
Result<std::optional<int64_t>, StorageError> containing_root(sqlite3* db, std::string_view folder) {
  auto stmt = TRY(Statement::prepare(db, kRootIdsAndPathsSql));
  std::optional<int64_t> best;
  size_t best_depth = 0;
  while (TRY(stmt.step())) {
    const int64_t id = TRY(stmt.integer(0));
    const storage::Blob blob = TRY(stmt.blob(1));
    auto path = scan::decode_path_blob(std::string(blob.begin(), blob.end()));
    if (!path) return Err{scan::to_storage_error(path.error())};
    if (!scan::path_starts_with(folder, *path)) continue;
    const size_t depth = scan::path_components(*path).size();
    if (!best || depth > best_depth) {
      best = id;
      best_depth = depth;
    }
  }
  return best;
}

std::string root_display_name(std::string_view folder) {
  auto parts = scan::path_components(folder);
  if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return utf8_lossy(folder);
  return utf8_lossy(parts.back());
}

}  // namespace

Result<void, StorageError> delete_excluded_root(sqlite3* db, std::string_view path_blob) {
  auto stmt = TRY(Statement::prepare(db, kDeleteExcludedSql));
  stmt.bind_blob(1, path_blob);
  return stmt.run();
}

Result<ImportRootAnswer, StorageError> write_import_root(sqlite3* db,
                                                         const ImportRootRequest& request) {
  if (request.picked) TRY(lift_exclusions(db, request));
  if (const std::optional<int64_t> found = TRY(containing_root(db, request.folder_path))) {
    auto stmt = TRY(Statement::prepare(db, kDeleteRootExclusionSql));
    stmt.bind(1, *found);
    TRY(stmt.run());
    return ImportRootAnswer{.root_id = *found, .created = false};
  }
  auto stmt = TRY(Statement::prepare(db, kInsertRootSql));
  stmt.bind_blob(1, request.path_blob);
  stmt.bind(2, root_display_name(request.folder_path));
  stmt.bind(3, request.drop_target);
  TRY(stmt.run());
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
    // The stored list only narrows later work: a value that is not a text
    // list of entries counts as none.
    auto stmt = TRY(Statement::prepare(db, kReadSettingSql));
    stmt.bind(1, kSubtitlesIntakeKey);
    if (TRY(stmt.step()) && stmt.column_type(0) == SQLITE_TEXT)
      stored = parse_intake_entries(stmt.column_text(0));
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
    auto stmt = TRY(Statement::prepare(db, kRootIdsSql));
    while (TRY(stmt.step())) existing.insert(TRY(stmt.integer(0)));
  }
  std::erase_if(fresh, [&](const IntakeEntry& e) { return !existing.contains(e.root); });
  if (fresh.size() > kIntakeEntryLimit) fresh.resize(kIntakeEntryLimit);

  auto stmt = TRY(Statement::prepare(db, kUpsertSettingSql));
  stmt.bind(1, kSubtitlesIntakeKey);
  stmt.bind(2, write_intake_entries(fresh));
  stmt.bind(3, now_ms);
  return stmt.run();
}

}  // namespace corvale::roots
