#include "commands/browse_statement.h"

#include <sqlite3.h>
#include <unicode/utf8.h>

#include "json/writer.h"

namespace corvale::commands {
namespace {

using storage::SqliteError;

const char* class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

bool valid_utf8(const char* bytes, int32_t length) {
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

Result<BrowseStatement, StorageError> BrowseStatement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Err{StorageError(storage::sqlite_failure(db, rc))};
  }
  return BrowseStatement(db, stmt);
}

BrowseStatement::BrowseStatement(BrowseStatement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
}

BrowseStatement::~BrowseStatement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Result<void, StorageError> BrowseStatement::bind(int index, const SqlParam& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::monostate>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (const auto* i = std::get_if<int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (const auto* t = std::get_if<std::string>(&value)) {
    rc = sqlite3_bind_text64(stmt_, index, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else {
    const Blob& b = std::get<Blob>(value);
    // A zero-length blob is still a BLOB, never NULL.
    rc = b.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                   : sqlite3_bind_blob64(stmt_, index, b.data(), b.size(), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) return Err{StorageError(storage::sqlite_failure(db_, rc))};
  return {};
}

Result<void, StorageError> BrowseStatement::bind_all(const std::vector<SqlParam>& params,
                                                     int first) {
  for (size_t i = 0; i < params.size(); ++i) TRY(bind(first + static_cast<int>(i), params[i]));
  return {};
}

Result<void, StorageError> BrowseStatement::reset() {
  // sqlite3_reset repeats the error of the last step; that error was
  // already reported by step(), so only the rewind matters here.
  sqlite3_reset(stmt_);
  return {};
}

Result<bool, StorageError> BrowseStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Err{StorageError(storage::sqlite_failure(db_, rc))};
}

// True when the column holds a value of the wanted class, false for an
// allowed NULL; an error otherwise.
Result<bool, StorageError> BrowseStatement::check(int column, int wanted, const char* wanted_name,
                                                  bool null_allowed) const {
  const int count = sqlite3_column_count(stmt_);
  if (column >= count) {
    return Err{StorageError(storage::sqlite_failure(
        SQLITE_RANGE, "column index " + std::to_string(column) + " out of range (" +
                          std::to_string(count) + " columns)"))};
  }
  const int type = sqlite3_column_type(stmt_, column);
  if (type == wanted) return true;
  if (null_allowed && type == SQLITE_NULL) return false;
  const char* name = sqlite3_column_name(stmt_, column);
  return Err{StorageError(storage::sqlite_access_error(
      SqliteError::Kind::ColumnType, "column " + std::to_string(column) + " (" +
                                         (name ? name : "?") + "): expected " + wanted_name +
                                         ", found " + class_name(type)))};
}

Result<int64_t, StorageError> BrowseStatement::integer(int column) const {
  TRY(check(column, SQLITE_INTEGER, "INTEGER", false));
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::optional<int64_t>, StorageError> BrowseStatement::optional_integer(int column) const {
  if (!TRY(check(column, SQLITE_INTEGER, "INTEGER or NULL", true))) return std::optional<int64_t>();
  return std::optional<int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<bool, StorageError> BrowseStatement::boolean(int column) const {
  return TRY(integer(column)) != 0;
}

Result<std::string, StorageError> BrowseStatement::text(int column) const {
  TRY(check(column, SQLITE_TEXT, "TEXT", false));
  const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int length = sqlite3_column_bytes(stmt_, column);
  if (bytes == nullptr) return Err{StorageError(storage::sqlite_failure(db_, SQLITE_NOMEM))};
  if (!valid_utf8(bytes, length)) {
    return Err{StorageError(storage::sqlite_access_error(
        SqliteError::Kind::ColumnType,
        "column " + std::to_string(column) + ": expected UTF-8 TEXT, found invalid UTF-8"))};
  }
  return std::string(bytes, static_cast<size_t>(length));
}

Result<std::optional<std::string>, StorageError> BrowseStatement::optional_text(int column) const {
  if (!TRY(check(column, SQLITE_TEXT, "TEXT or NULL", true))) return std::optional<std::string>();
  return std::optional<std::string>(TRY(text(column)));
}

Result<Blob, StorageError> BrowseStatement::blob(int column) const {
  TRY(check(column, SQLITE_BLOB, "BLOB", false));
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
  const int length = sqlite3_column_bytes(stmt_, column);
  if (bytes == nullptr && length > 0)
    return Err{StorageError(storage::sqlite_failure(db_, SQLITE_NOMEM))};
  return bytes == nullptr ? Blob() : Blob(bytes, bytes + length);
}

Result<std::optional<Blob>, StorageError> BrowseStatement::optional_blob(int column) const {
  if (!TRY(check(column, SQLITE_BLOB, "BLOB or NULL", true))) return std::optional<Blob>();
  return std::optional<Blob>(TRY(blob(column)));
}

}  // namespace corvale::commands
