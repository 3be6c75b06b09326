// A catalogue for tests built by the migration scripts themselves, in
// memory, without the storage engine: every script from version 1 up to
// the one asked for, then foreign keys on.
//
//   sqlite3* db = testing::open_script_catalogue();
//   testing::exec_sql(db, "INSERT INTO ...");
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <string_view>

#include "storage/schema/scripts.h"

namespace corvale::testing {

// Runs `sql` (one or more statements) on `db`; a failure is a test failure
// naming SQLite's message and the text.
inline void exec_sql(sqlite3* db, std::string_view sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << "\n" << sql;
  sqlite3_free(message);
}

// Runs the migration scripts 1..`version` on `db`.
inline void apply_schema_scripts(sqlite3* db, int version = storage::kSchemaVersion) {
  for (int v = 1; v <= version; ++v) exec_sql(db, storage::schema_script(v));
}

// A new in-memory catalogue at `version` with foreign keys enforced; the
// caller closes it with sqlite3_close.
inline sqlite3* open_script_catalogue(int version = storage::kSchemaVersion) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  apply_schema_scripts(db, version);
  exec_sql(db, "PRAGMA foreign_keys = ON");
  return db;
}

}  // namespace corvale::testing
