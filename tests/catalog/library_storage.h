// A real catalogue on disk (writer thread and read pool) in a fresh
// temporary folder, for the tests of the passes that go through the
// storage engine; the folder also holds the library folders on disk.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "storage/storage.h"
#include "support/temp_dir.h"
#include "support/ticking_clock.h"

namespace corvale::catalog::testing {

class LibraryStorage {
 public:
  // `budget_clock` replaces the clock of the write budgets when given.
  explicit LibraryStorage(std::shared_ptr<const Clock> budget_clock = nullptr) {
    folder_ = std::filesystem::canonical(dir_.path());
    storage::StorageConfig config;
    config.clock = budget_clock ? std::move(budget_clock) : clock_;
    auto opened = storage::open_storage((folder_ / "catalog.sqlite").string(), config);
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : storage::to_string(opened.error()));
    storage_ = std::make_unique<storage::Storage>(std::move(opened).value());
  }
  ~LibraryStorage() { storage_.reset(); }

  const storage::Storage& storage() const { return *storage_; }
  ManualClock& clock() { return *clock_; }
  // A path inside the temporary folder (not created).
  std::string path(const std::string& relative) const { return (folder_ / relative).string(); }
  // Creates the folders of a path below the temporary folder.
  std::string make_dirs(const std::string& relative) const {
    std::filesystem::create_directories(folder_ / relative);
    return path(relative);
  }

  using TickingClock = corvale::testing::TickingClock;

  // A trigger that keeps SQLite busy for millions of steps whenever the
  // media item `media_id` is updated.
  static std::string slow_update_trigger(int64_t media_id) {
    return "CREATE TRIGGER slow_update AFTER UPDATE ON media_item WHEN new.id=" +
           std::to_string(media_id) +
           " BEGIN SELECT count(*) FROM (WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 "
           "FROM c WHERE i<3000000) SELECT i FROM c); END";
  }

  // Runs `fn(sqlite3*)` as one write and expects it to succeed.
  template <class F>
  void write(F fn) {
    auto r = storage::write_transaction(
                 *storage_,
                 [fn](sqlite3* db) -> Result<int, storage::StorageError> {
                   fn(db);
                   return 0;
                 },
                 std::chrono::seconds(5))
                 .wait();
    ASSERT_TRUE(r.ok()) << storage::to_string(r.error());
  }

  // Runs `fn(sqlite3*)` on a read lease and returns its value.
  template <class T, class F>
  T read(F fn) {
    auto r = storage::run_storage_task(*storage_,
                                       [fn](const std::shared_ptr<storage::ReadPool>& pool)
                                           -> Result<T, storage::StorageError> {
                                         auto lease =
                                             TRY(storage::lease_read_connection(pool, "test"));
                                         return fn(lease.connection());
                                       })
                 .get();
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(r).value() : T{};
  }

 private:
  corvale::testing::TempDir dir_;
  std::filesystem::path folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::unique_ptr<storage::Storage> storage_;
};

}  // namespace corvale::catalog::testing
