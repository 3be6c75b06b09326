#include "scan/sql_statement.h"

namespace corvale::scan {

using storage::StorageError;

Result<SqlStatement, StorageError> SqlStatement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return err(StorageError(storage::sqlite_failure(db, rc)));
  }
  return SqlStatement(db, stmt);
}

SqlStatement::~SqlStatement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

void SqlStatement::note(int rc) {
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
}

SqlStatement& SqlStatement::bind_int(int index, int64_t value) {
  note(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

SqlStatement& SqlStatement::bind_text(int index, std::string_view text) {
  note(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

SqlStatement& SqlStatement::bind_blob(int index, std::string_view bytes) {
  // A zero-length blob is still a BLOB (never NULL).
  note(bytes.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                     : sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(),
                                           SQLITE_TRANSIENT));
  return *this;
}

SqlStatement& SqlStatement::bind_null(int index) {
  note(sqlite3_bind_null(stmt_, index));
  return *this;
}

SqlStatement& SqlStatement::bind_opt_blob(int index, const std::optional<std::string>& bytes) {
  return bytes ? bind_blob(index, *bytes) : bind_null(index);
}

Result<bool, StorageError> SqlStatement::step() {
  if (bind_rc_ != SQLITE_OK) return err(StorageError(storage::sqlite_failure(db_, bind_rc_)));
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return err(StorageError(storage::sqlite_failure(db_, rc)));
}

Result<void, StorageError> SqlStatement::run() {
  for (;;) {
    auto r = step();
    if (!r.ok()) return err(std::move(r).error());
    if (!*r) return {};
  }
}

SqlStatement& SqlStatement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_rc_ = SQLITE_OK;
  return *this;
}

std::string SqlStatement::column_bytes(int index) const {
  const void* p = sqlite3_column_blob(stmt_, index);
  const int n = sqlite3_column_bytes(stmt_, index);
  if (!p || n <= 0) return {};
  return std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

std::optional<std::string> SqlStatement::column_opt_bytes(int index) const {
  if (column_is_null(index)) return std::nullopt;
  return column_bytes(index);
}

}  // namespace corvale::scan
