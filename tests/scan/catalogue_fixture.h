// A catalogue and a library folder for the scan tests that write rows.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>

#include "base/clock.h"
#include "support/ticking_clock.h"
#include "support/writer_sql.h"

#include "scan/fingerprint.h"
#include "scan/root_registration.h"
#include "scan/scan_context.h"
#include "scan_test_support.h"
#include "storage/connection.h"
#include "storage/storage.h"

namespace corvale::scan::testing {

using corvale::testing::TickingClock;

class CatalogueTest : public ::testing::Test {
 protected:
  // The catalogue's clock stands still, so write budgets never cut a
  // fixture's or a test's transaction short on a loaded machine; tests of
  // the budget open their own clock.
  void SetUp() override {
    storage::StorageConfig config;
    config.clock = std::make_shared<ManualClock>();
    open(config);
  }

  void open(storage::StorageConfig config) {
    storage_.reset();
    auto s = storage::open_storage(db_dir_ / "catalog.sqlite", config);
    ASSERT_TRUE(s.ok()) << storage::to_string(s.error());
    storage_.emplace(std::move(s).value());
  }

  const storage::Storage& storage() const { return *storage_; }
  std::string lib(std::string_view rel = "") const {
    return rel.empty() ? lib_.path() : lib_ / rel;
  }

  // Runs SQL on the writer's connection.
  void exec(const std::string& sql) { corvale::testing::writer_exec(storage(), sql); }
  int64_t query(const std::string& sql) {
    return corvale::testing::writer_query_int64(storage(), sql);
  }

  // A context for a scan of `path` after registering it.
  ScanContext context_for(const std::string& path, ScanOptions options = {}) {
    auto reg = register_scan_root(storage(), path);
    EXPECT_TRUE(reg.ok()) << storage::to_string(reg.error());
    return ScanContext{
        reg.ok() ? *reg : RootRegistration{}, path, {}, {}, storage(), make_cancel_flag(), options};
  }

  FingerprintedFile fingerprint(const ScanContext& ctx, const std::string& path,
                                MediaKind kind = MediaKind::Audio) {
    auto f = fingerprint_file(ctx, path, kind, 0, nullptr, nullptr);
    EXPECT_TRUE(f.ok()) << to_string(f.error());
    return f.ok() ? std::move(f).value() : FingerprintedFile{};
  }

  TempDir db_dir_;
  TempDir lib_;
  std::optional<storage::Storage> storage_;
};

}  // namespace corvale::scan::testing
