// A small prepared-statement wrapper for the scanner's catalogue reads and
// writes. Every failure becomes the SQLite kind of StorageError.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"

namespace corvale::scan {

class SqlStatement {
 public:
  static Result<SqlStatement, storage::StorageError> prepare(sqlite3* db, std::string_view sql);
  SqlStatement(SqlStatement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
  }
  SqlStatement& operator=(SqlStatement&&) = delete;
  ~SqlStatement();

  // Binders by 1-based position; texts and blobs are copied.
  SqlStatement& bind_int(int index, int64_t value);
  SqlStatement& bind_text(int index, std::string_view text);
  SqlStatement& bind_blob(int index, std::string_view bytes);
  SqlStatement& bind_null(int index);
  SqlStatement& bind_opt_blob(int index, const std::optional<std::string>& bytes);

  // One step: true when a row is ready, false when done. A binding that
  // failed earlier is reported here.
  Result<bool, storage::StorageError> step();
  // Steps to the end (for writes).
  Result<void, storage::StorageError> run();
  // Rewinds and clears the bindings for the next use.
  SqlStatement& reset();

  int64_t column_int(int index) const { return sqlite3_column_int64(stmt_, index); }
  bool column_is_null(int index) const {
    return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
  }
  int column_type(int index) const { return sqlite3_column_type(stmt_, index); }
  // The bytes of a BLOB (or TEXT) column.
  std::string column_bytes(int index) const;
  std::optional<std::string> column_opt_bytes(int index) const;

  sqlite3_stmt* get() const { return stmt_; }

 private:
  SqlStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void note(int rc);
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int bind_rc_ = SQLITE_OK;
};

// Rows changed by the last write on the connection.
inline int64_t sql_changes(sqlite3* db) { return sqlite3_changes64(db); }

}  // namespace corvale::scan
