/*
 * Checks that stored settings load as a usable value whatever the rows hold, with translation on
 * and Korean as the fallback. The fixture opens a catalogue database before each of its tests and
 * closes it afterwards; store() writes raw JSON text into app_setting and
 * load_translation_settings() reads it back. The last test needs no database: it calls the
 * normalising function itself, where an empty result stays empty instead of becoming the default.
 */
#include "translation/mod/translation_settings.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "support/script_catalogue.h"

namespace corvale::translation {
namespace {

using Targets = std::vector<std::string>;

class TranslationSettingsLoad : public ::testing::Test {
 protected:
  void SetUp() override { db_ = corvale::testing::open_script_catalogue(); }
  void TearDown() override { sqlite3_close(db_); }

  // Inserts or overwrites the row, so a loop can store one case after another under the same key.
  void store(const std::string& key, const std::string& value_json) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_,
                                 "INSERT INTO app_setting(key, value_json, updated_ms) "
                                 "VALUES(?1, ?2, 0) ON CONFLICT(key) DO UPDATE SET "
                                 "value_json = excluded.value_json",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, value_json.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
  }

  sqlite3* db_ = nullptr;
};

TEST_F(TranslationSettingsLoad, NoRowsGiveTheDefaults) {
  EXPECT_EQ(load_translation_settings(db_), (TranslationSettings{true, {"ko"}}));
}

TEST_F(TranslationSettingsLoad, StoredTargetsAreNormalisedOrReplacedByTheDefault) {
  struct Case {
    std::string stored;
    Targets expected;
  };
  // One element that is not a string rejects the whole array: the list of en and null gives ko,
  // not en. Unknown strings are merely dropped, and the default steps in when none is left.
  const std::vector<Case> cases = {
      {R"(["en","ko","en"])", {"en", "ko"}},
      {R"(["zh","zh-hant"])", {"zh", "zh-hant"}},
      {"[\"zh-hant\",\"en\"] \n\t", {"zh-hant", "en"}},  // white space after the array
      {R"(["zh-Hant","EN"])", {"ko"}},
      {R"([" ko","ko "])", {"ko"}},
      {"[]", {"ko"}},
      {R"("ko")", {"ko"}},
      {R"(["ko", 3])", {"ko"}},
      {R"(["en", null])", {"ko"}},
      {R"({"targets":["en"]})", {"ko"}},
  };
  for (const Case& c : cases) {
    store("translation.targets", c.stored);
    EXPECT_EQ(load_translation_settings(db_).targets, c.expected) << c.stored;
  }
}

TEST_F(TranslationSettingsLoad, EnabledTakesOnlyAJsonBoolean) {
  struct Case {
    std::string stored;
    bool expected;
  };
  // The string "false" and the array [false] leave the default true; a bare false turns it off,
  // even with white space around it.
  const std::vector<Case> cases = {
      {"false", false}, {" false\n", false}, {"true", true},    {R"("false")", true},
      {"0", true},      {"null", true},      {"[false]", true},
  };
  for (const Case& c : cases) {
    store("translation.enabled", c.stored);
    EXPECT_EQ(load_translation_settings(db_).enabled, c.expected) << c.stored;
  }
}

TEST_F(TranslationSettingsLoad, AFailingReadGivesTheDefaults) {
  // Both rows differ from the defaults, so the result below cannot have come from them.
  store("translation.enabled", "false");
  store("translation.targets", R"(["en"])");
  corvale::testing::exec_sql(db_, "DROP TABLE app_setting");
  EXPECT_EQ(load_translation_settings(db_), (TranslationSettings{true, {"ko"}}));
}

TEST(NormalizeTranslationTargets, KeepsKnownCodesOnceInInputOrder) {
  EXPECT_EQ(normalize_translation_targets({"zh-hant", "fr", "en", "zh-hant", "zh", "ko", "en"}),
            (Targets{"zh-hant", "en", "zh", "ko"}));
  EXPECT_EQ(normalize_translation_targets({"KO", "zh_hant", "zh-hans", "", "e"}), Targets{});
  // The explicit length keeps the NUL inside the string; a comparison that stopped there would
  // take it for ko.
  EXPECT_EQ(normalize_translation_targets({std::string("ko\0", 3)}), Targets{});
  EXPECT_EQ(normalize_translation_targets({}), Targets{});
}

}  // namespace
}  // namespace corvale::translation
