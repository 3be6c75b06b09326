// The setting autotag.on_scan as the after-scan steps read it.
#include "catalog_ext/autotag_setting.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

#include "storage/storage.h"
#include "support/temp_dir.h"
#include "support/writer_sql.h"

namespace corvale::catalog_ext {
namespace {

// Throws where a gtest ASSERT can't stand, as ASSERT macros need a function returning void; an
// exception fails the running test with the storage error as its text.
storage::Storage open_catalogue(const std::filesystem::path& dir) {
  storage::StorageConfig config;
  config.read_connections = 1;
  auto s = storage::open_storage(dir / "catalog.sqlite", config);
  if (!s.ok()) throw std::runtime_error(storage::to_string(s.error()));
  return std::move(s).value();
}

TEST(RootChecks, AutotagSettingDefaultsOn) {
  corvale::testing::TempDir dir;
  storage::Storage storage = open_catalogue(dir.path());
  const auto& pool = storage.read_pool();
  // No row has been inserted yet, so this is the value for an absent setting.
  EXPECT_TRUE(read_autotag_on_scan(pool).value());
  corvale::testing::writer_exec(storage,
                                "INSERT INTO app_setting VALUES('autotag.on_scan','false',1)");
  EXPECT_FALSE(read_autotag_on_scan(pool).value());
  // The stored JSON is now the string "false", quotes included, not the boolean, and the setting
  // reads as on again.
  corvale::testing::writer_exec(storage, "UPDATE app_setting SET value_json='\"false\"'");
  EXPECT_TRUE(read_autotag_on_scan(pool).value());
}

}  // namespace
}  // namespace corvale::catalog_ext
