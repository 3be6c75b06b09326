#include "commands/roots/roots_catalogue.h"

#include <sqlite3.h>

#include <span>
#include <utility>

#include "catalog/product_code.h"
#include "commands/command_errors.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"

namespace corvale::commands {

namespace {

using storage::Statement;
using storage::StorageError;

constexpr const char* kTopRootSql =
    "SELECT coalesce(parent_root_id,id) FROM library_root WHERE id=?1";
constexpr const char* kRootPathSql = "SELECT native_path FROM library_root WHERE id=?1";
constexpr const char* kChildRootsSql = "SELECT id FROM library_root WHERE parent_root_id=?1";
constexpr const char* kAllRootPathsSql = "SELECT native_path FROM library_root";
constexpr const char* kHeldElsewhereSql =
    "SELECT DISTINCT r.native_path FROM file_entry f JOIN media_item m ON m.id=f.media_id JOIN "
    "library_root r ON r.id=f.root_id\n"
    "                  WHERE f.state='present' AND m.work_id IN (SELECT work_id FROM "
    "work_product_code WHERE code=?1 UNION SELECT id FROM work WHERE rj_code=?1)";

StorageError column_type_error(const char* what) {
  return StorageError(storage::sqlite_access_error(storage::SqliteError::Kind::ColumnType,
                                                   std::string("invalid column type for ") + what));
}

// Column 0 of the current row as a decoded path blob.
Result<std::string, StorageError> decoded_root_path(const Statement& stmt) {
  if (stmt.column_type(0) != SQLITE_BLOB) return Err{column_type_error("native_path")};
  auto path = scan::decode_path_blob(stmt.column_bytes(0));
  if (!path) return Err{scan_error_message(path.error())};
  return std::move(path).value();
}

// Steps through every registered root path until `decide` answers; the
// first row that fails ends the walk with its error.
template <class Decide>
Result<bool, StorageError> any_root_path(sqlite3* db, const char* sql, Decide decide,
                                         const std::optional<std::string>& code = std::nullopt) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return Err{std::move(stmt).error()};
  if (code) stmt->bind(1, *code);
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err{std::move(row).error()};
    if (!*row) return false;
    auto path = decoded_root_path(*stmt);
    if (!path) return Err{std::move(path).error()};
    if (decide(*path)) return true;
  }
}

}  // namespace

Result<std::optional<int64_t>, StorageError> read_top_root_id(const ReadPoolRef& pool,
                                                              int64_t root_id,
                                                              storage::ReadLabel label) {
  auto lease = storage::lease_read_connection(pool, label);
  if (!lease) return Err{std::move(lease).error()};
  auto stmt = Statement::prepare(lease->connection(), kTopRootSql);
  if (!stmt) return Err{std::move(stmt).error()};
  stmt->bind(1, root_id);
  auto row = stmt->step();
  if (!row) return Err{std::move(row).error()};
  if (!*row) return std::optional<int64_t>{};
  if (stmt->column_type(0) != SQLITE_INTEGER) return Err{column_type_error("root id")};
  return std::optional<int64_t>{stmt->column_int64(0)};
}

Result<std::string, StorageError> read_root_path_blob(const ReadPoolRef& pool, int64_t root_id,
                                                      storage::ReadLabel label) {
  auto lease = storage::lease_read_connection(pool, label);
  if (!lease) return Err{std::move(lease).error()};
  auto stmt = Statement::prepare(lease->connection(), kRootPathSql);
  if (!stmt) return Err{std::move(stmt).error()};
  stmt->bind(1, root_id);
  auto row = stmt->step();
  if (!row) return Err{std::move(row).error()};
  if (!*row) return Err{StorageError(storage::sqlite_no_row())};
  if (stmt->column_type(0) != SQLITE_BLOB) return Err{column_type_error("native_path")};
  return stmt->column_bytes(0);
}

Result<std::vector<int64_t>, StorageError> read_child_root_ids(const ReadPoolRef& pool,
                                                               int64_t root_id,
                                                               storage::ReadLabel label) {
  auto lease = storage::lease_read_connection(pool, label);
  if (!lease) return Err{std::move(lease).error()};
  auto stmt = Statement::prepare(lease->connection(), kChildRootsSql);
  if (!stmt) return Err{std::move(stmt).error()};
  stmt->bind(1, root_id);
  return storage::collect_rows(stmt->get(), storage::next_id_row);
}

Result<std::vector<std::string>, StorageError> read_registered_root_paths(sqlite3* db) {
  std::vector<std::string> out;
  auto walked = any_root_path(db, kAllRootPathsSql, [&](const std::string& p) {
    out.push_back(p);
    return false;
  });
  if (!walked) return Err{std::move(walked).error()};
  return out;
}

Result<bool, StorageError> inside_existing_root_db(sqlite3* db, std::string_view folder) {
  return any_root_path(db, kAllRootPathsSql, [&](const std::string& root) {
    return scan::path_starts_with(folder, root);
  });
}

Result<bool, StorageError> inside_existing_root(const ReadPoolRef& pool, std::string_view folder) {
  auto lease = storage::lease_read_connection(pool, kAddRootsLabel);
  if (!lease) return Err{std::move(lease).error()};
  return inside_existing_root_db(lease->connection(), folder);
}

Result<bool, StorageError> work_held_elsewhere_db(sqlite3* db, std::string_view folder) {
  auto inside = inside_existing_root_db(db, folder);
  if (!inside) return Err{std::move(inside).error()};
  if (*inside) return false;
  auto candidates = catalog::path_code_evidence(folder, std::span<const catalog::OcrLineView>{});
  std::optional<std::string> code = catalog::path_code_consensus(candidates);
  if (!code) return false;
  return any_root_path(
      db, kHeldElsewhereSql,
      [&](const std::string& root) { return !scan::path_starts_with(root, folder); }, code);
}

Result<bool, StorageError> work_held_elsewhere(const ReadPoolRef& pool, std::string_view folder) {
  auto lease = storage::lease_read_connection(pool, kAddRootsLabel);
  if (!lease) return Err{std::move(lease).error()};
  return work_held_elsewhere_db(lease->connection(), folder);
}

Result<bool, StorageError> read_autotag_on_scan(const ReadPoolRef& pool) {
  auto lease = storage::lease_read_connection(pool, kAfterScanLabel);
  if (!lease) return Err{std::move(lease).error()};
  return storage::read_bool_setting(lease->connection(), "autotag.on_scan", true);
}

}  // namespace corvale::commands
