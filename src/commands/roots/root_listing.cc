#include "commands/roots/root_listing.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "commands/command_errors.h"
#include "commands/roots/roots_catalogue.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "storage/statement.h"

namespace corvale::commands {

namespace {

constexpr const char* kListRootsSql =
    "SELECT id,display_name,access_state='available',native_path,parent_root_id FROM "
    "library_root ORDER BY id";

storage::StorageError column_error(const char* column) {
  return storage::StorageError(storage::sqlite_access_error(
      storage::SqliteError::Kind::ColumnType, std::string("invalid column type for ") + column));
}

}  // namespace

std::vector<RootListEntry> place_roots(const std::vector<StoredRoot>& roots) {
  // Each root's components are taken once; every pair is then compared on
  // them (the listing is quadratic in the number of roots).
  std::vector<std::vector<std::string_view>> components;
  components.reserve(roots.size());
  for (const StoredRoot& r : roots) components.push_back(scan::path_components(r.path));
  auto inside = [&](size_t i, size_t j) {  // root i's folder lies inside root j's
    const auto& a = components[i];
    const auto& b = components[j];
    return b.size() <= a.size() && std::equal(b.begin(), b.end(), a.begin());
  };

  std::vector<RootListEntry> out;
  out.reserve(roots.size());
  for (size_t i = 0; i < roots.size(); ++i) {
    RootListEntry entry;
    entry.id = roots[i].id;
    entry.name = roots[i].name;
    entry.available = roots[i].available;
    entry.group_id = roots[i].group_id;
    std::optional<size_t> nearest;
    for (size_t j = 0; j < roots.size(); ++j) {
      if (j == i || !inside(i, j)) continue;
      ++entry.depth;
      // Later rows win ties, so >= keeps the last of the deepest.
      if (!nearest || components[j].size() >= components[*nearest].size()) nearest = j;
    }
    if (nearest) entry.parent_id = roots[*nearest].id;
    out.push_back(std::move(entry));
  }
  return out;
}

Result<std::vector<RootListEntry>, storage::StorageError> list_root_entries(sqlite3* db) {
  auto stmt = storage::Statement::prepare(db, kListRootsSql);
  if (!stmt) return Err{std::move(stmt).error()};
  std::vector<StoredRoot> rows;
  std::vector<std::string> blobs;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err{std::move(row).error()};
    if (!*row) break;
    if (stmt->column_type(0) != SQLITE_INTEGER) return Err{column_error("id")};
    if (stmt->column_type(1) != SQLITE_TEXT) return Err{column_error("display_name")};
    if (stmt->column_type(2) != SQLITE_INTEGER) return Err{column_error("available")};
    if (stmt->column_type(3) != SQLITE_BLOB) return Err{column_error("native_path")};
    const int group_type = stmt->column_type(4);
    if (group_type != SQLITE_NULL && group_type != SQLITE_INTEGER)
      return Err{column_error("parent_root_id")};
    StoredRoot root;
    root.id = stmt->column_int64(0);
    root.name = stmt->column_bytes(1);
    root.available = stmt->column_int64(2) != 0;
    if (group_type == SQLITE_INTEGER) root.group_id = stmt->column_int64(4);
    rows.push_back(std::move(root));
    blobs.push_back(stmt->column_bytes(3));
  }
  // Paths are decoded after the rows are collected; the first bad one fails.
  for (size_t i = 0; i < rows.size(); ++i) {
    auto path = scan::decode_path_blob(blobs[i]);
    if (!path) return Err{scan_error_message(path.error())};
    rows[i].path = std::move(path).value();
  }
  return place_roots(rows);
}

}  // namespace corvale::commands
