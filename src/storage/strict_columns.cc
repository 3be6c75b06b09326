#include "storage/strict_columns.h"

#include <sqlite3.h>

#include "base/utf8.h"

namespace corvale::storage::strict {
namespace {

const char* class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

SqliteError type_error(sqlite3_stmt* stmt, int column, const char* wanted, const char* found) {
  const char* name = sqlite3_column_name(stmt, column);
  return sqlite_access_error(SqliteError::Kind::ColumnType,
                             "column " + std::to_string(column) + " (" + (name ? name : "?") +
                                 "): expected " + wanted + ", found " + found);
}

// Checks that `column` exists and holds the wanted class (or an allowed
// NULL); its class otherwise goes into the error.
Result<bool, SqliteError> check(sqlite3_stmt* stmt, int column, int wanted, const char* wanted_name,
                                const char* or_null_name, bool null_allowed) {
  const int count = sqlite3_column_count(stmt);
  if (column < 0 || column >= count) {
    return Err{sqlite_failure(SQLITE_RANGE, "column index " + std::to_string(column) +
                                                " out of range (" + std::to_string(count) +
                                                " columns)")};
  }
  const int type = sqlite3_column_type(stmt, column);
  if (type == wanted) return true;
  if (null_allowed && type == SQLITE_NULL) return false;
  return Err{type_error(stmt, column, null_allowed ? or_null_name : wanted_name, class_name(type))};
}

}  // namespace

Result<bool, SqliteError> check_integer(sqlite3_stmt* stmt, int column, bool null_allowed) {
  return check(stmt, column, SQLITE_INTEGER, "INTEGER", "INTEGER or NULL", null_allowed);
}

Result<bool, SqliteError> check_text(sqlite3_stmt* stmt, int column, bool null_allowed) {
  return check(stmt, column, SQLITE_TEXT, "TEXT", "TEXT or NULL", null_allowed);
}

Result<bool, SqliteError> check_blob(sqlite3_stmt* stmt, int column, bool null_allowed) {
  return check(stmt, column, SQLITE_BLOB, "BLOB", "BLOB or NULL", null_allowed);
}

Result<std::int64_t, SqliteError> integer(sqlite3_stmt* stmt, int column) {
  TRY(check_integer(stmt, column, false));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
}

Result<std::string, SqliteError> text(sqlite3_stmt* stmt, int column) {
  TRY(check_text(stmt, column, false));
  const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  const int length = sqlite3_column_bytes(stmt, column);
  if (bytes == nullptr) return Err{sqlite_failure(sqlite3_db_handle(stmt), SQLITE_NOMEM)};
  if (!is_well_formed_utf8(std::string_view(bytes, static_cast<std::size_t>(length))))
    return Err{type_error(stmt, column, "UTF-8 TEXT", "TEXT that is not valid UTF-8")};
  return std::string(bytes, static_cast<std::size_t>(length));
}

Result<std::vector<std::uint8_t>, SqliteError> blob(sqlite3_stmt* stmt, int column) {
  TRY(check_blob(stmt, column, false));
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
  const int length = sqlite3_column_bytes(stmt, column);
  if (bytes == nullptr && length > 0)
    return Err{sqlite_failure(sqlite3_db_handle(stmt), SQLITE_NOMEM)};
  if (bytes == nullptr) return std::vector<std::uint8_t>();
  return std::vector<std::uint8_t>(bytes, bytes + length);
}

}  // namespace corvale::storage::strict
