// SQL text run on a catalogue engine's writer connection, for fixtures that
// set up or read back rows of an open Storage: one write transaction each.
//
//   testing::writer_exec(storage, "INSERT INTO ...");              // failure: test failure
//   int64_t id = testing::writer_query_int64(storage, "SELECT max(id) FROM job");
//   std::string title = testing::writer_query_text(storage, "SELECT title FROM work");
//   int64_t row = testing::writer_insert(storage, "INSERT INTO ...");  // its rowid
//   std::string plan = testing::writer_query_plan(storage, "SELECT ...");
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "storage/connection.h"
#include "storage/statement.h"
#include "storage/storage.h"

namespace corvale::testing {

// The budget of fixture writes. Setting up rows is not what a test times, and
// a loaded machine must not roll a fixture back with the default 50 ms.
inline constexpr std::chrono::seconds kFixtureWriteBudget{60};

// Runs `sql` (one or more statements); a failure is a test failure naming
// the error and the text.
inline void writer_exec(const storage::Storage& storage, const std::string& sql) {
  auto r =
      storage::write_transaction(
          storage, [sql](sqlite3* db) { return storage::exec_batch(db, sql); }, kFixtureWriteBudget)
          .wait();
  ASSERT_TRUE(r.ok()) << sql << ": " << storage::to_string(r.error());
}

// Runs `sql` (one or more statements); the rowid of the last row inserted.
// A failure is a test failure naming the error and the text, and -1.
inline int64_t writer_insert(const storage::Storage& storage, const std::string& sql) {
  auto r = storage::write_transaction(
               storage,
               [sql](sqlite3* db) -> Result<int64_t, storage::StorageError> {
                 TRY(storage::exec_batch(db, sql));
                 return sqlite3_last_insert_rowid(db);
               },
               kFixtureWriteBudget)
               .wait();
  EXPECT_TRUE(r.ok()) << sql << ": " << storage::to_string(r.error());
  return r.ok() ? *r : -1;
}

// The single integer `sql` selects; -1 and a test failure when it fails.
inline int64_t writer_query_int64(const storage::Storage& storage, const std::string& sql) {
  auto r = storage::write_transaction(
               storage, [sql](sqlite3* db) { return storage::query_int64(db, sql); },
               kFixtureWriteBudget)
               .wait();
  EXPECT_TRUE(r.ok()) << sql << ": " << storage::to_string(r.error());
  return r.ok() ? *r : -1;
}

// The single text `sql` selects; "" and a test failure when it fails.
inline std::string writer_query_text(const storage::Storage& storage, const std::string& sql) {
  auto r = storage::write_transaction(
               storage, [sql](sqlite3* db) { return storage::query_text(db, sql); },
               kFixtureWriteBudget)
               .wait();
  EXPECT_TRUE(r.ok()) << sql << ": " << storage::to_string(r.error());
  return r.ok() ? *r : std::string();
}

// The steps of `sql`'s query plan (EXPLAIN QUERY PLAN's detail column), one
// a line; "" and a test failure when it fails. Parameters stay unbound.
inline std::string writer_query_plan(const storage::Storage& storage, const std::string& sql) {
  auto r = storage::write_transaction(
               storage,
               [sql](sqlite3* db) -> Result<std::string, storage::StorageError> {
                 auto st = TRY(storage::Statement::prepare(db, "EXPLAIN QUERY PLAN " + sql));
                 std::string out;
                 while (TRY(st.step())) out += TRY(st.text(3)) + "\n";
                 return out;
               },
               kFixtureWriteBudget)
               .wait();
  EXPECT_TRUE(r.ok()) << sql << ": " << storage::to_string(r.error());
  return r.ok() ? *r : std::string();
}

}  // namespace corvale::testing
