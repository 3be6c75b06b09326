// A small prepared-statement wrapper over a plain sqlite3 connection for the
// catalogue writes of work linking. Every failure becomes the SQLite kind of
// StorageError, carrying SQLite's message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

using storage::StorageError;

class Statement {
 public:
  static Result<Statement, StorageError> prepare(sqlite3* db, std::string_view sql);
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
  }
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Binders by 1-based position.
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::optional<int64_t> value);
  Statement& bind_null(int index);
  // A blob; an empty span binds the empty blob (never NULL).
  Statement& bind_blob(int index, std::span<const uint8_t> bytes);

  // Runs one step: true when a row is ready, false when done.
  Result<bool, StorageError> step();
  // Steps to the end (for writes).
  Result<void, StorageError> run();
  // Rewinds and clears the bindings for the next use.
  void reset();

  int64_t column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }
  bool column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }
  // The column's bytes, valid until the next step or reset.
  std::span<const uint8_t> column_blob(int index) const {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, index));
    return {data, static_cast<size_t>(sqlite3_column_bytes(stmt_, index))};
  }
  std::string_view column_text(int index) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    return {data, static_cast<size_t>(sqlite3_column_bytes(stmt_, index))};
  }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Rows changed by the last write on the connection.
inline int64_t changed_rows(sqlite3* db) { return sqlite3_changes64(db); }

// Runs SQL without results (several statements allowed).
Result<void, StorageError> exec_sql(sqlite3* db, const char* sql);

// A rule violation: "invalid storage configuration: " + message.
StorageError rule_violation(std::string_view message);

}  // namespace corvale::catalog
