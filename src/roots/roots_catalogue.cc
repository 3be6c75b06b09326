/*
 * Answers questions about registered roots: lookups by root id, and checks that weigh a folder
 * against root paths. The checks share one walk, which decodes a path per row and hands it to a
 * predicate, so they differ only in statement and predicate. Where a check has a pool variant,
 * that variant leases a connection and passes it to the _db variant, which holds the logic.
 */
#include "roots/roots_catalogue.h"

#include <sqlite3.h>

#include <span>
#include <utility>

#include "catalog/product_code.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"

namespace corvale::roots {

namespace {

using storage::Statement;
using storage::StorageError;

// Goes up one level at most: root 7 with parent 3 gives 3, and root 3 with a NULL parent gives 3.
constexpr const char* kTopRootSql =
    "SELECT coalesce(parent_root_id,id) FROM library_root WHERE id=?1";
constexpr const char* kRootPathSql = "SELECT native_path FROM library_root WHERE id=?1";
constexpr const char* kChildRootsSql = "SELECT id FROM library_root WHERE parent_root_id=?1";
constexpr const char* kAllRootPathsSql = "SELECT native_path FROM library_root";
// A work matches by work_product_code or by its own rj_code. Only files in state present count,
// and DISTINCT leaves one row to decode for a root path that holds many of them.
constexpr const char* kHeldElsewhereSql =
    "SELECT DISTINCT r.native_path FROM file_entry f JOIN media_item m ON m.id=f.media_id JOIN "
    "library_root r ON r.id=f.root_id\n"
    "                  WHERE f.state='present' AND m.work_id IN (SELECT work_id FROM "
    "work_product_code WHERE code=?1 UNION SELECT id FROM work WHERE rj_code=?1)";

// Column 0 of the current row as a decoded path blob.
Result<std::string, StorageError> decoded_root_path(const Statement& stmt) {
  storage::Blob blob = TRY(stmt.blob(0));
  auto path = scan::decode_path_blob(std::string(blob.begin(), blob.end()));
  if (!path) return Err{scan::to_storage_error(path.error())};
  return std::move(path).value();
}

// Steps through every registered root path until `decide` answers; the
// first row that fails ends the walk with its error.
template <class Decide>
Result<bool, StorageError> any_root_path(sqlite3* db, const char* sql, Decide decide,
                                         const std::optional<std::string>& code = std::nullopt) {
  auto stmt = TRY(Statement::prepare(db, sql));
  // Bound only when given, because the plain path list has no parameter.
  if (code) stmt.bind(1, *code);
  while (TRY(stmt.step())) {
    if (decide(TRY(decoded_root_path(stmt)))) return true;
  }
  return false;
}

}  // namespace

Result<std::optional<int64_t>, StorageError> read_top_root_id(const ReadPoolRef& pool,
                                                              int64_t root_id,
                                                              storage::ReadLabel label) {
  auto lease = TRY(storage::lease_read_connection(pool, label));
  auto stmt = TRY(Statement::prepare(lease.connection(), kTopRootSql));
  stmt.bind(1, root_id);
  // A missing row is an answer here, not an error as in read_root_path_blob.
  if (!TRY(stmt.step())) return std::optional<int64_t>{};
  return std::optional<int64_t>{TRY(stmt.integer(0))};
}

Result<std::string, StorageError> read_root_path_blob(const ReadPoolRef& pool, int64_t root_id,
                                                      storage::ReadLabel label) {
  auto lease = TRY(storage::lease_read_connection(pool, label));
  auto stmt = TRY(Statement::prepare(lease.connection(), kRootPathSql));
  stmt.bind(1, root_id);
  if (!TRY(stmt.step())) return Err{StorageError(storage::sqlite_no_row())};
  storage::Blob blob = TRY(stmt.blob(0));
  return std::string(blob.begin(), blob.end());
}

Result<std::vector<int64_t>, StorageError> read_child_root_ids(const ReadPoolRef& pool,
                                                               int64_t root_id,
                                                               storage::ReadLabel label) {
  auto lease = TRY(storage::lease_read_connection(pool, label));
  auto stmt = TRY(Statement::prepare(lease.connection(), kChildRootsSql));
  stmt.bind(1, root_id);
  return stmt.collect_rows([](const Statement& row) { return row.integer(0); });
}

Result<std::vector<std::string>, StorageError> read_registered_root_paths(sqlite3* db) {
  std::vector<std::string> out;
  // The predicate answers false each time, so the walk visits every row; if one fails to decode,
  // the paths gathered so far are dropped with the error.
  TRY(any_root_path(db, kAllRootPathsSql, [&](const std::string& p) {
    out.push_back(p);
    return false;
  }));
  return out;
}

Result<bool, StorageError> inside_existing_root_db(sqlite3* db, std::string_view folder) {
  return any_root_path(db, kAllRootPathsSql, [&](const std::string& root) {
    // The root is the prefix here: folder D/Music/A against root D/Music is true, folder D against
    // it is false.
    return scan::path_starts_with(folder, root);
  });
}

Result<bool, StorageError> inside_existing_root(const ReadPoolRef& pool, std::string_view folder) {
  auto lease = TRY(storage::lease_read_connection(pool, kAddRootsLabel));
  return inside_existing_root_db(lease.connection(), folder);
}

Result<bool, StorageError> work_held_elsewhere_db(sqlite3* db, std::string_view folder) {
  // Must come first: past this point no root contains the folder, so a root met below is either
  // beneath it or apart from it.
  if (TRY(inside_existing_root_db(db, folder))) return false;
  // The list of OCR lines is empty, so the path alone supplies the evidence.
  auto candidates = catalog::path_code_evidence(folder, std::span<const catalog::OcrLineView>{});
  std::optional<std::string> code = catalog::path_code_consensus(candidates);
  if (!code) return false;
  // Roots beneath the folder are passed over. For folder D/New, a holding root D/New/A lets the
  // walk go on, while E/Old ends it with true.
  return any_root_path(
      db, kHeldElsewhereSql,
      [&](const std::string& root) { return !scan::path_starts_with(root, folder); }, code);
}

Result<bool, StorageError> work_held_elsewhere(const ReadPoolRef& pool, std::string_view folder) {
  auto lease = TRY(storage::lease_read_connection(pool, kAddRootsLabel));
  return work_held_elsewhere_db(lease.connection(), folder);
}

}  // namespace corvale::roots
