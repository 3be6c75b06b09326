// SQLite connections of the catalogue: the owning handle, small statement
// helpers used inside the storage layer, the settings every connection gets
// (apply_connection_pragmas), the library capability checks and the opening
// of the writer's read-write connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::storage {

struct ConnectionCloser {
  void operator()(sqlite3* db) const;
};
// An open SQLite connection; closing it rolls back an open transaction.
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Process-wide SQLite settings, applied once before the library starts:
// memory statistics off (SQLITE_CONFIG_MEMSTATUS), so that allocations do
// not all take one global mutex. Called by open_connection; a later call,
// or a call after SQLite has started elsewhere, changes nothing.
void configure_sqlite_once();

// sqlite3_open_v2 flags.
constexpr int kWriterOpenFlags = 0x8006;  // READWRITE | CREATE | NOMUTEX
constexpr int kReaderOpenFlags = 0x8001;  // READONLY | NOMUTEX
constexpr int kBackupOpenFlags = 0x8046;  // READWRITE | CREATE | URI | NOMUTEX

// Opens `path` (a plain file name) with `flags`, after configure_sqlite_once.
Result<Connection, StorageError> open_connection(const std::string& path, int flags);

// Runs every statement of `sql` (sqlite3_exec).
Result<void, StorageError> exec_batch(sqlite3* db, std::string_view sql);
// The first column of the first row; no row is the access layer's NoRow.
Result<int64_t, StorageError> query_int64(sqlite3* db, std::string_view sql);
Result<std::string, StorageError> query_text(sqlite3* db, std::string_view sql);

// True while the connection has no open transaction.
bool in_autocommit(sqlite3* db);

// Runs the connection prelude cut from the version-1 script, then
// synchronous NORMAL and the 64 MiB journal size limit, and checks that the
// journal mode is WAL.
Result<void, StorageError> apply_connection_pragmas(sqlite3* db);

// Whether the JSON functions answer (json_valid of a small object).
Result<bool, SqliteError> probe_json_functions(sqlite3* db);

// The version check, FTS5 and the JSON functions.
Result<void, StorageError> check_capabilities(sqlite3* db);

struct MigrationOptions;  // storage/migrations.h

// How many pages the log holds before a commit of the writer copies it back
// into the catalogue (PRAGMA wal_autocheckpoint). Fewer, larger checkpoints
// cost a scan less; the largest makes that one commit's answer later (tens
// of milliseconds), and the log grows to about 40 MiB between them, within
// the journal size limit.
inline constexpr int kWriterCheckpointPages = 10000;

// The writer's read-write connection: opens, refuses a newer schema before
// touching the file, applies the settings and the checkpoint size, checks
// the library, takes the pre-upgrade backup, migrates and verifies. Called
// on the writer thread.
Result<Connection, StorageError> open_writer_connection(const std::string& path,
                                                        const MigrationOptions& options);

}  // namespace corvale::storage
