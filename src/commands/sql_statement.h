// Prepared statements of the browsing commands: numbered parameter lists
// (integers, texts and blobs bound by position), an owning statement handle
// and the strict column getters that read_media_row and the detail use.
//
//   SqlParams params;
//   std::string p = push_sql_param(params, int64_t{7});      // "?1"
//   auto stmt = TRY(prepare_bound(db, "SELECT ... WHERE m.id=" + p, params));
//   while (TRY(step_row(db, stmt.get()))) { ... }
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "commands/json_arrays.h"
#include "storage/query_helpers.h"
#include "storage/storage_error.h"

namespace corvale::commands {

// One bound value: an integer, a text (UTF-8) or a blob.
using SqlValue = std::variant<int64_t, std::string, storage::Blob>;
using SqlParams = std::vector<SqlValue>;

// Appends `value` and returns its placeholder: "?" and the new list length.
std::string push_sql_param(SqlParams& params, SqlValue value);

struct StatementCloser {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Prepares `sql` (one statement) and binds `params` as ?1..?n. A statement
// that expects more or fewer parameters is refused (ParameterCount).
Result<Statement, storage::StorageError> prepare_bound(sqlite3* db, std::string_view sql,
                                                       const SqlParams& params);

// Steps once: true for a row, false at the end, or the SQLite error.
Result<bool, storage::StorageError> step_row(sqlite3* db, sqlite3_stmt* stmt);

// Strict column getters: no conversion between storage classes. A value of
// another class is a ColumnType error naming the column.
Result<int64_t, storage::StorageError> column_int(sqlite3_stmt* stmt, int col);
Result<std::optional<int64_t>, storage::StorageError> column_opt_int(sqlite3_stmt* stmt, int col);
Result<std::string, storage::StorageError> column_text(sqlite3_stmt* stmt, int col);
Result<std::optional<std::string>, storage::StorageError> column_opt_text(sqlite3_stmt* stmt,
                                                                          int col);
// An integer read as a flag: non-zero is true.
Result<bool, storage::StorageError> column_bool(sqlite3_stmt* stmt, int col);

}  // namespace corvale::commands
