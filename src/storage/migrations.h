// Schema versions of the catalogue: PRAGMA user_version records how many of
// the numbered scripts (storage/schema/scripts.h) have been applied. At each
// opening the writer takes a copy of the file when an upgrade is pending
// (backup_before_upgrade), applies the missing scripts one by one, each in
// its own transaction (run_migrations), and checks that every object any
// script creates exists as a new catalogue has it and the foreign keys hold
// (verify_schema).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::storage {

constexpr int64_t kSupportedSchemaVersion = 23;

// The limits of the pre-upgrade backup; tests inject the clock, the limit
// and the pause taken when the copy meets a busy database.
struct MigrationOptions {
  std::shared_ptr<const Clock> clock = system_clock();
  std::chrono::milliseconds backup_time_limit{120'000};
  std::function<void(std::chrono::milliseconds)> sleep;  // default: real sleep
};

// PRAGMA user_version; UnsupportedSchema above the supported version.
Result<int64_t, StorageError> read_user_version(sqlite3* db);

// The folder of pre-upgrade copies: the catalogue path with its extension
// replaced by "backups" (catalog.sqlite -> catalog.backups).
std::string backup_folder_for(const std::string& catalogue_path);

// Copies the database into the backup folder when its version is neither 0
// nor current. The copy is named v<found>-before-v<supported>-<uuid4>.sqlite, checked
// with quick_check and flushed; on any failure it is deleted.
Result<void, StorageError> backup_before_upgrade(sqlite3* db, const std::string& catalogue_path,
                                                 const MigrationOptions& options = {});

// Applies the missing scripts in order, then verify_schema.
Result<void, StorageError> run_migrations(sqlite3* db);

// Byte position of the first "BEGIN IMMEDIATE;" in the version-1 script.
std::optional<size_t> schema_body_offset();
StorageError migration_tx_missing_error();

// Every object named on a "CREATE ..." line of any script must exist
// ("missing <KIND> <name>"), its SQL text, with white space collapsed, must
// equal the text a new catalogue has ("altered <KIND> <name>"), and PRAGMA
// foreign_key_check must return nothing.
Result<void, StorageError> verify_schema(sqlite3* db);

}  // namespace corvale::storage
