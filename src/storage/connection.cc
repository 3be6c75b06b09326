#include "storage/connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "storage/migrations.h"
#include "storage/schema/scripts.h"
#include "storage/statement.h"

namespace corvale::storage {

void configure_sqlite_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    // SQLITE_MISUSE when SQLite has already started: the statistics stay on.
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  });
}

void ConnectionCloser::operator()(sqlite3* db) const {
  drop_statement_cache(db);
  sqlite3_close_v2(db);
}

namespace {

// What the catalogue's settings give every connection (PRAGMA busy_timeout).
constexpr int kOpenBusyTimeoutMs = 3000;

}  // namespace

Result<Connection, StorageError> open_connection(const std::string& path, int flags) {
  if (path.find('\0') != std::string::npos)
    return Err{StorageError{
        sqlite_access_error(SqliteError::Kind::EmbeddedNul, "path contains a NUL byte")}};
  configure_sqlite_once();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) {
    SqliteError e = sqlite_failure(raw, rc);
    return Err{StorageError{std::move(e)}};
  }
  sqlite3_extended_result_codes(raw, 1);
  // The catalogue's settings set the same wait again, but only after
  // `journal_mode`, which needs a lock of its own: a connection opened while
  // another one of the catalogue held a lock failed at once with "database
  // is locked" instead of waiting for it.
  sqlite3_busy_timeout(raw, kOpenBusyTimeoutMs);
  return db;
}

Result<void, StorageError> exec_batch(sqlite3* db, std::string_view sql) {
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    SqliteError e = sqlite_failure(db, rc);
    if (msg != nullptr) e.message = msg;
    sqlite3_free(msg);
    return Err{StorageError{std::move(e)}};
  }
  return {};
}

namespace {

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

Result<Stmt, StorageError> step_first(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Stmt stmt(raw);
  if (rc != SQLITE_OK) return Err{StorageError{sqlite_failure(db, rc)}};
  rc = sqlite3_step(raw);
  if (rc == SQLITE_DONE) return Err{StorageError{sqlite_no_row()}};
  if (rc != SQLITE_ROW) return Err{StorageError{sqlite_failure(db, rc)}};
  return stmt;
}

}  // namespace

Result<int64_t, StorageError> query_int64(sqlite3* db, std::string_view sql) {
  Stmt stmt = TRY(step_first(db, sql));
  if (sqlite3_column_type(stmt.get(), 0) != SQLITE_INTEGER)
    return Err{StorageError{
        sqlite_access_error(SqliteError::Kind::ColumnType, "column 0 is not an integer")}};
  return static_cast<int64_t>(sqlite3_column_int64(stmt.get(), 0));
}

Result<std::string, StorageError> query_text(sqlite3* db, std::string_view sql) {
  Stmt stmt = TRY(step_first(db, sql));
  if (sqlite3_column_type(stmt.get(), 0) != SQLITE_TEXT)
    return Err{
        StorageError{sqlite_access_error(SqliteError::Kind::ColumnType, "column 0 is not text")}};
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt.get(), 0)));
}

bool in_autocommit(sqlite3* db) { return sqlite3_get_autocommit(db) != 0; }

Result<void, StorageError> apply_connection_pragmas(sqlite3* db) {
  std::optional<size_t> body = schema_body_offset();
  if (!body) return Err{StorageError{InvalidSchema{"migration transaction boundary missing"}}};
  TRY(exec_batch(db, schema_script(1).substr(0, *body)));
  TRY(exec_batch(db, "PRAGMA synchronous = NORMAL;"));
  TRY(exec_batch(db, "PRAGMA journal_size_limit = 67108864;"));
  std::string mode = TRY(query_text(db, "PRAGMA journal_mode"));
  std::transform(mode.begin(), mode.end(), mode.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (mode != "wal") return Err{StorageError{MissingCapability{"WAL"}}};
  return {};
}

Result<bool, SqliteError> probe_json_functions(sqlite3* db) {
  auto r = query_int64(db, "SELECT json_valid('{\"ok\":true}')");
  if (!r.ok()) {
    if (const auto* s = r.error().get_if<Sqlite>()) return Err{s->error};
    return Err{sqlite_failure(SQLITE_ERROR, to_string(r.error()))};
  }
  return *r != 0;
}

Result<void, StorageError> check_capabilities(sqlite3* db) {
  if (sqlite3_libversion_number() < 3037000)
    return Err{StorageError{MissingCapability{"SQLite >=3.37"}}};
  int64_t fts5 = TRY(query_int64(db, "SELECT sqlite_compileoption_used('ENABLE_FTS5')"));
  auto json = probe_json_functions(db);
  if (!json.ok()) return Err{StorageError{std::move(json).error()}};
  if (fts5 == 0 || !*json) return Err{StorageError{MissingCapability{"FTS5/JSON"}}};
  return {};
}

Result<Connection, StorageError> open_writer_connection(const std::string& path,
                                                        const MigrationOptions& options) {
  Connection db = TRY(open_connection(path, kWriterOpenFlags));
  // A newer catalogue is refused before any setting of the file changes.
  TRY(read_user_version(db.get()));
  TRY(apply_connection_pragmas(db.get()));
  // The writer's commits copy the log back into the catalogue once it holds
  // kWriterCheckpointPages pages, instead of SQLite's 1,000: a long run of
  // small transactions (a scan's chunks) rewrites the same index pages again
  // and again, and each checkpoint copies every page it finds once.
  TRY(exec_batch(db.get(),
                 "PRAGMA wal_autocheckpoint = " + std::to_string(kWriterCheckpointPages) + ";"));
  TRY(check_capabilities(db.get()));
  TRY(backup_before_upgrade(db.get(), path, options));
  TRY(run_migrations(db.get()));
  return db;
}

}  // namespace corvale::storage
