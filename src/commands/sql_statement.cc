#include "commands/sql_statement.h"

#include <utility>

namespace corvale::commands {

using storage::SqliteError;
using storage::StorageError;

std::string push_sql_param(SqlParams& params, SqlValue value) {
  params.push_back(std::move(value));
  return "?" + std::to_string(params.size());
}

namespace {

int bind_one(sqlite3_stmt* stmt, int index, const SqlValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return sqlite3_bind_int64(stmt, index, *i);
  if (const auto* s = std::get_if<std::string>(&value))
    return sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  const auto& b = std::get<storage::Blob>(value);
  // An empty blob is still a blob, never NULL.
  return sqlite3_bind_blob64(stmt, index, b.empty() ? "" : static_cast<const void*>(b.data()),
                             b.size(), SQLITE_TRANSIENT);
}

StorageError column_type_error(sqlite3_stmt* stmt, int col, std::string_view wanted) {
  const char* name = sqlite3_column_name(stmt, col);
  return StorageError(storage::sqlite_access_error(
      SqliteError::Kind::ColumnType, "column " + std::to_string(col) + " (" +
                                         (name ? name : "?") + ") is not " + std::string(wanted)));
}

}  // namespace

Result<Statement, StorageError> prepare_bound(sqlite3* db, std::string_view sql,
                                              const SqlParams& params) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement stmt(raw);
  if (rc != SQLITE_OK) return Err{StorageError(storage::sqlite_failure(db, rc))};
  if (sqlite3_bind_parameter_count(raw) != static_cast<int>(params.size()))
    return Err{StorageError(storage::sqlite_access_error(
        SqliteError::Kind::ParameterCount,
        "statement expects " + std::to_string(sqlite3_bind_parameter_count(raw)) +
            " parameters, " + std::to_string(params.size()) + " given"))};
  for (size_t i = 0; i < params.size(); ++i) {
    const int brc = bind_one(raw, static_cast<int>(i + 1), params[i]);
    if (brc != SQLITE_OK) return Err{StorageError(storage::sqlite_failure(db, brc))};
  }
  return stmt;
}

Result<bool, StorageError> step_row(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Err{StorageError(storage::sqlite_failure(db, rc))};
}

Result<int64_t, StorageError> column_int(sqlite3_stmt* stmt, int col) {
  if (sqlite3_column_type(stmt, col) != SQLITE_INTEGER)
    return Err{column_type_error(stmt, col, "an integer")};
  return static_cast<int64_t>(sqlite3_column_int64(stmt, col));
}

Result<std::optional<int64_t>, StorageError> column_opt_int(sqlite3_stmt* stmt, int col) {
  if (sqlite3_column_type(stmt, col) == SQLITE_NULL) return std::optional<int64_t>{};
  int64_t v = TRY(column_int(stmt, col));
  return std::optional<int64_t>{v};
}

Result<std::string, StorageError> column_text(sqlite3_stmt* stmt, int col) {
  if (sqlite3_column_type(stmt, col) != SQLITE_TEXT) return Err{column_type_error(stmt, col, "text")};
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
}

Result<std::optional<std::string>, StorageError> column_opt_text(sqlite3_stmt* stmt, int col) {
  if (sqlite3_column_type(stmt, col) == SQLITE_NULL) return std::optional<std::string>{};
  std::string v = TRY(column_text(stmt, col));
  return std::optional<std::string>{std::move(v)};
}

Result<bool, StorageError> column_bool(sqlite3_stmt* stmt, int col) {
  int64_t v = TRY(column_int(stmt, col));
  return v != 0;
}

}  // namespace corvale::commands
