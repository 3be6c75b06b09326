#include "storage/storage_error.h"

#include <sqlite3.h>

#include <cstring>

namespace corvale::storage {

SqliteError sqlite_failure(sqlite3* db, int rc) {
  SqliteError e;
  e.kind = SqliteError::Kind::Call;
  e.code = rc & 0xff;
  e.extended_code = rc;
  if (db != nullptr) {
    int ext = sqlite3_extended_errcode(db);
    if ((ext & 0xff) == e.code) e.extended_code = ext;
    const char* msg = sqlite3_errmsg(db);
    if (msg != nullptr && std::strcmp(msg, sqlite3_errstr(rc)) != 0) e.message = msg;
  }
  return e;
}

SqliteError sqlite_failure(int rc, std::optional<std::string> message) {
  SqliteError e;
  e.kind = SqliteError::Kind::Call;
  e.code = rc & 0xff;
  e.extended_code = rc;
  e.message = std::move(message);
  return e;
}

SqliteError sqlite_no_row() {
  return sqlite_access_error(SqliteError::Kind::NoRow, "query returned no rows");
}

SqliteError sqlite_access_error(SqliteError::Kind kind, std::string message) {
  SqliteError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

std::string to_string(const SqliteError& e) {
  if (e.kind != SqliteError::Kind::Call) return e.message.value_or("SQLite access error");
  if (e.message) return *e.message;
  return sqlite3_errstr(e.extended_code);
}

namespace {

struct Display {
  std::string operator()(const Sqlite& e) const { return "SQLite: " + to_string(e.error); }
  std::string operator()(const Io& e) const { return "filesystem: " + e.message; }
  std::string operator()(const DatabaseInUse& e) const {
    return "database is already managed by another storage engine: " + e.path;
  }
  std::string operator()(const InvalidConfiguration& e) const {
    return "invalid storage configuration: " + e.message;
  }
  std::string operator()(const UnsupportedSchema& e) const {
    return "schema version " + std::to_string(e.found) + " is newer than supported version " +
           std::to_string(e.supported);
  }
  std::string operator()(const InvalidSchema& e) const {
    return "invalid or incomplete database schema: " + e.message;
  }
  std::string operator()(const MissingCapability& e) const {
    return "required SQLite capability unavailable: " + e.capability;
  }
  std::string operator()(const Closed&) const { return "storage has shut down"; }
  std::string operator()(const ReaderTimeout&) const {
    return "read connection pool checkout timed out";
  }
  std::string operator()(const Poisoned&) const {
    return "storage synchronization state is poisoned";
  }
  std::string operator()(const TaskPanicked&) const {
    return "writer task panicked; its transaction was rolled back";
  }
  std::string operator()(const WriterPanicked&) const { return "writer thread panicked"; }
  std::string operator()(const BlockingTask& e) const {
    return "blocking task failed: " + e.message;
  }
  std::string operator()(const DeadlineExceeded&) const {
    return "transaction exceeded its 50ms SQL budget; rolled back";
  }
  std::string operator()(const StaleLease&) const {
    return "job lease is expired, superseded, or its file revision changed";
  }
  // Shown as the configuration refusals are, the words being the code.
  std::string operator()(const Refusal& e) const {
    return "invalid storage configuration: " + refusal_text(e);
  }
  // Shown as the configuration refusals are, the words being the reader's.
  std::string operator()(const UndecodableValue& e) const {
    return "invalid storage configuration: " + e.detail;
  }
  std::string operator()(const MigrationRollback& e) const {
    std::string original = e.original ? to_string(*e.original) : std::string();
    return "migration failed (" + original + "); rollback also failed: " + to_string(e.rollback);
  }
};

}  // namespace

std::string to_string(const StorageError& e) { return std::visit(Display{}, e.value); }

std::string refusal_text(const Refusal& e) {
  std::string text(e.code);
  if (!e.detail.empty()) text += " " + e.detail;
  return text;
}

bool is_no_row(const StorageError& e) {
  const auto* s = e.get_if<Sqlite>();
  return s != nullptr && s->error.kind == SqliteError::Kind::NoRow;
}

StorageError io_error(std::string_view context, int errno_value) {
  std::string msg(context);
  if (!msg.empty()) msg += ": ";
  msg += std::strerror(errno_value);
  return Io{std::move(msg), errno_value};
}

}  // namespace corvale::storage
