// Strict column reads on a bare statement handle, shared by Statement and the
// row steps of the query helpers (internal to the storage module).
//
// No conversion between storage classes is made: an integer column must hold
// an INTEGER, a text column TEXT that is valid UTF-8, a blob column a BLOB.
// NULL is accepted only where `null_allowed` says so. A column index outside
// the statement's columns is a SQLITE_RANGE failure; a value of another class
// is a ColumnType error naming the column, what was wanted and what was found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/storage_error.h"

struct sqlite3_stmt;

namespace corvale::storage::strict {

// True when the column holds the wanted class, false for an allowed NULL.
Result<bool, SqliteError> check_integer(sqlite3_stmt* stmt, int column, bool null_allowed);
Result<bool, SqliteError> check_text(sqlite3_stmt* stmt, int column, bool null_allowed);
Result<bool, SqliteError> check_blob(sqlite3_stmt* stmt, int column, bool null_allowed);

Result<std::int64_t, SqliteError> integer(sqlite3_stmt* stmt, int column);
Result<std::string, SqliteError> text(sqlite3_stmt* stmt, int column);
Result<std::vector<std::uint8_t>, SqliteError> blob(sqlite3_stmt* stmt, int column);

}  // namespace corvale::storage::strict
