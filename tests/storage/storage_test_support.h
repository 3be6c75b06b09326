// Helpers shared by the storage tests: a fresh temporary folder per test,
// catalogues built at a chosen schema version, small SQL helpers, and
// starting this test binary again as a helper process.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "storage/connection.h"
#include "storage/migrations.h"
#include "storage/read_pool.h"
#include "storage/schema/scripts.h"
#include "storage/storage.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/ticking_clock.h"

namespace corvale::storage::testing {

// The support library's temporary folder under its canonical path, with
// file names inside it.
class TempFolder {
 public:
  TempFolder() : path_(std::filesystem::canonical(dir_.path())) {}
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  corvale::testing::TempDir dir_;
  std::filesystem::path path_;
};

using corvale::testing::TickingClock;

inline Connection open_plain(const std::string& path) {
  auto db = open_connection(path, kWriterOpenFlags);
  EXPECT_TRUE(db.ok()) << to_string(db.error());
  return std::move(db).value();
}

inline void exec_ok(sqlite3* db, const std::string& sql) {
  auto r = exec_batch(db, sql);
  ASSERT_TRUE(r.ok()) << sql << ": " << to_string(r.error());
}

inline int64_t int_of(sqlite3* db, const std::string& sql) {
  auto r = query_int64(db, sql);
  EXPECT_TRUE(r.ok()) << sql << ": " << to_string(r.error());
  return r.ok() ? *r : -1;
}

// A catalogue at `version` built by the scripts themselves (no engine).
inline void make_catalogue_at(const std::string& path, int version) {
  Connection db = open_plain(path);
  auto body = schema_body_offset();
  ASSERT_TRUE(body.has_value());
  exec_ok(db.get(), std::string(schema_script(1).substr(*body)));
  for (int v = 2; v <= version; ++v) exec_ok(db.get(), std::string(schema_script(v)));
  ASSERT_EQ(int_of(db.get(), "PRAGMA user_version"), version);
}

using corvale::testing::read_file;

// The lines of the file at `path`.
inline std::vector<std::string> lines_of(const std::string& path) {
  return corvale::testing::lines_of(read_file(path));
}

// First name created by a "CREATE <kind>" line of `version`'s script.
inline std::string first_created(int version, const std::string& kind) {
  std::istringstream in{std::string(schema_script(version))};
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string w, k, name;
    words >> w >> k;
    if (w != "CREATE") continue;
    if (k == "UNIQUE" || k == "VIRTUAL") words >> k;
    words >> name;
    if (k != kind) continue;
    if (auto p = name.find('('); p != std::string::npos) name.resize(p);
    return name;
  }
  return {};
}

// A catalogue on a manual clock with one table `t (x INTEGER)`, for the
// tests of the write paths: rows() counts what was committed.
class OneTableStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StorageConfig config;
    config.clock = clock_;
    auto s = open_storage(tmp_.file("catalog.sqlite"), config);
    ASSERT_TRUE(s.ok()) << to_string(s.error());
    storage_.emplace(std::move(s).value());
    ASSERT_TRUE(write_transaction(*storage_,
                                  [](sqlite3* db) -> Result<void, StorageError> {
                                    return exec_batch(db, "CREATE TABLE t (x INTEGER) STRICT");
                                  })
                    .wait()
                    .ok());
  }
  int64_t rows() {
    auto lease = lease_read_connection(storage_->read_pool(), "OneTableStorageTest.rows");
    EXPECT_TRUE(lease.ok());
    return *query_int64(lease->connection(), "SELECT count(*) FROM t");
  }

  TempFolder tmp_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::optional<Storage> storage_;
};

}  // namespace corvale::storage::testing
