// The settings store on a real catalogue: which keys and values it refuses
// before any write, and what a write leaves in app_setting.
#include "catalog_ext/settings.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/storage.h"
#include "support/await_task.h"
#include "support/temp_dir.h"
#include "support/writer_sql.h"

namespace corvale::catalog_ext::settings {
namespace {

using corvale::testing::await_on_runtime;

class SettingsStore : public ::testing::Test {
 protected:
  corvale::testing::TempDir dir;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(5000);
  storage::Storage storage = open();

  storage::Storage open() {
    storage::StorageConfig config;
    config.read_connections = 1;
    auto s = storage::open_storage(std::filesystem::path(dir.path()) / "catalog.sqlite", config);
    if (!s.ok()) throw std::runtime_error(storage::to_string(s.error()));
    return std::move(s).value();
  }
  Result<void, storage::StorageError> store(std::string key, json::Value value) {
    return await_on_runtime(store_setting(storage, clock, std::move(key), std::move(value)));
  }
  int64_t count() {
    return corvale::testing::writer_query_int64(storage, "SELECT count(*) FROM app_setting");
  }
};

TEST_F(SettingsStore, RefusesBadKeysAndLongValuesBeforeWriting) {
  const std::vector<std::string> keys = {"", std::string(65, 'k'), "a b", "\xC3\xA4", "a/b", "a:b"};
  for (const auto& key : keys) {
    auto stored = store(key, json::Value(true));
    ASSERT_FALSE(stored) << key;
    EXPECT_EQ(stored.error(), storage::Refusal{kInvalidSetting}) << key;
  }
  // A JSON string of n bytes of text is n + 2 bytes once quoted.
  EXPECT_FALSE(store("long", json::Value(std::string(16384 - 1, 'x'))));
  EXPECT_EQ(count(), 0);
  EXPECT_TRUE(store("long", json::Value(std::string(16384 - 2, 'x'))));
  EXPECT_TRUE(store(std::string(64, 'k'), json::Value(nullptr)));
  EXPECT_TRUE(store("A-z_0.9", json::Value(1)));
  EXPECT_EQ(count(), 3);
}

TEST_F(SettingsStore, SameValueAgainRefreshesTheTime) {
  ASSERT_TRUE(store("subtitles.bulk_ms", json::Value(int64_t{42})));
  clock->set_ms(9000);
  ASSERT_TRUE(store("subtitles.bulk_ms", json::Value(int64_t{42})));
  EXPECT_EQ(corvale::testing::writer_query_int64(
                storage, "SELECT updated_ms FROM app_setting WHERE key='subtitles.bulk_ms'"),
            9000);
  EXPECT_EQ(count(), 1);
}

// The stored text comes back as it is stored (not made compact), on a read
// lease; a key without a row reads as none.
TEST_F(SettingsStore, SettingTextIsTheStoredTextOrNone) {
  corvale::testing::writer_exec(
      storage,
      "INSERT INTO app_setting(key,value_json,updated_ms) VALUES"
      "('a.text','{\"b\":1, \"a\":2}',1),('a.number','7',1)");
  struct Case {
    std::string key;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {{"a.text", "{\"b\":1, \"a\":2}"},
                                   {"a.number", "7"},
                                   {"a.none", std::nullopt}};
  for (const Case& c : cases) {
    auto text = await_on_runtime(get_setting_text(storage, c.key, "settings_test"));
    ASSERT_TRUE(text) << c.key;
    EXPECT_EQ(*text, c.text) << c.key;
  }
}

}  // namespace
}  // namespace corvale::catalog_ext::settings
