// get_settings and set_setting through the dispatcher: the key rule and the
// keys left to their owners, the value's compact size, the stored text and
// the answer's order and cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_ext_test_support.h"
#include "support/sql_literals.h"

namespace corvale::commands {
namespace {

using testing::CatalogExtFixture;

std::string set_args(const std::string& key_json, const std::string& value_json) {
  return "{\"key\":" + key_json + ",\"value\":" + value_json + "}";
}

std::string quoted(const std::string& text) { return json::to_json(json::Value(text)); }

TEST(SetSetting, AcceptsWellFormedKeysAndRefusesOthersAndTheOwnedOnes) {
  struct Case {
    std::string key;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"subtitles", true},
      {"subtitlesX.a", true},
      {"subtitles.", false},
      {"subtitles.paused", false},
      {"Subtitles.paused", true},
      {"translation.ready_rule", false},
      {"translation.ready_rules", true},
      {"translation.ready_rul", true},
      {"autotag.on_scan", true},
      {"A-z_0.9", true},
      {std::string(64, 'k'), true},
      {std::string(65, 'k'), false},
      {"", false},
      {"a b", false},
      {" ", false},
      {"a/b", false},
      {"a:b", false},
      {"\xC3\xA9t\xC3\xA9", false},
  };
  CatalogExtFixture f;
  int64_t stored = 0;
  for (const Case& c : cases) {
    const std::string answer = f.call("set_setting", set_args(quoted(c.key), "1"));
    EXPECT_EQ(answer, c.accepted ? "ok null" : "err INVALID_SETTING") << c.key;
    stored += c.accepted ? 1 : 0;
    EXPECT_EQ(f.value("SELECT count(*) FROM app_setting"), stored) << c.key;
  }
  EXPECT_EQ(f.value("SELECT count(*) FROM app_setting WHERE key='Subtitles.paused'"), 1);
}

TEST(SetSetting, BoundsTheCompactTextNotTheReceivedOne) {
  CatalogExtFixture f;
  // A string of 16382 characters is 16384 bytes with its quotes.
  const std::string fits(16382, 'x');
  EXPECT_EQ(f.call("set_setting", set_args("\"a\"", quoted(fits))), "ok null");
  EXPECT_EQ(f.value("SELECT length(value_json) FROM app_setting WHERE key='a'"), 16384);
  EXPECT_EQ(f.call("set_setting", set_args("\"b\"", quoted(fits + "x"))), "err INVALID_SETTING");

  // Escapes count: one quote inside the string is two bytes.
  EXPECT_EQ(f.call("set_setting", set_args("\"c\"", quoted(std::string(16381, 'x') + "\""))),
            "err INVALID_SETTING");

  // White space of the received JSON is not stored and does not count.
  const std::string spaced = "[   " + quoted(std::string(16380, 'y')) + "   ]";
  EXPECT_EQ(f.call("set_setting", set_args("\"d\"", spaced)), "ok null");
  EXPECT_EQ(f.value("SELECT length(value_json) FROM app_setting WHERE key='d'"), 16384);

  EXPECT_EQ(f.value("SELECT count(*) FROM app_setting"), 2);
}

TEST(SetSetting, StoresCompactSortedJsonAndReplacesWithTheLaterWrite) {
  CatalogExtFixture f;
  f.clock->set_ms(1000);
  EXPECT_EQ(
      f.call("set_setting",
             set_args("\"o\"", "{ \"b\" : [1, 2.5], \"a\" : {\"z\":null,\"y\":\"\\u00e9\"} }")),
      "ok null");
  EXPECT_EQ(f.text("SELECT value_json FROM app_setting WHERE key='o'"),
            "{\"a\":{\"y\":\"\xC3\xA9\",\"z\":null},\"b\":[1,2.5]}");
  EXPECT_EQ(f.call("set_setting", set_args("\"n\"", "null")), "ok null");
  EXPECT_EQ(f.text("SELECT value_json FROM app_setting WHERE key='n'"), "null");
  EXPECT_EQ(f.call("get_settings"),
            "ok {\"n\":null,\"o\":{\"a\":{\"y\":\"\xC3\xA9\",\"z\":null},\"b\":[1,2.5]}}");

  // The same key again: one row, the second value and time; a clock before
  // 1970 stamps 0.
  f.clock->set_ms(2000);
  EXPECT_EQ(f.call("set_setting", set_args("\"o\"", "false")), "ok null");
  EXPECT_EQ(f.text("SELECT value_json||'@'||updated_ms FROM app_setting WHERE key='o'"),
            "false@2000");
  f.clock->set_ms(-5);
  EXPECT_EQ(f.call("set_setting", set_args("\"o\"", "false")), "ok null");
  EXPECT_EQ(f.value("SELECT updated_ms FROM app_setting WHERE key='o'"), 0);
  EXPECT_EQ(f.value("SELECT count(*) FROM app_setting"), 2);
}

TEST(SetSetting, NeedsAKeyStringAndAValueMember) {
  CatalogExtFixture f;
  EXPECT_EQ(f.call("set_setting", "{\"key\":\"a\"}").rfind("err invalid args `value`", 0), 0u);
  EXPECT_EQ(f.call("set_setting", "{\"value\":1}").rfind("err invalid args `key`", 0), 0u);
  EXPECT_EQ(f.call("set_setting", "{\"key\":5,\"value\":1}").rfind("err invalid args `key`", 0),
            0u);
  EXPECT_EQ(f.value("SELECT count(*) FROM app_setting"), 0);
}

TEST(GetSettings, AnswersTheFirst500KeysInByteOrder) {
  CatalogExtFixture f;
  EXPECT_EQ(f.call("get_settings"), "ok {}");
  // 499 lower-case keys k000..k498 plus two upper-case ones: the upper-case
  // keys sort first, so k498 is the one left out.
  testing::exec_write(f.storage,
                      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<498) "
                      "INSERT INTO app_setting SELECT printf('k%03d',i),i,1 FROM n;"
                      "INSERT INTO app_setting VALUES('Zed','true',1),('B.x','\"b\"',1)");
  const std::string answer = f.call("get_settings");
  ASSERT_EQ(answer.rfind("ok ", 0), 0u);
  const json::Value settings = json::parse(answer.substr(3)).value();
  const json::Value::Object& members = *settings.as_object();
  ASSERT_EQ(members.size(), 500u);
  EXPECT_EQ(members[0].first, "B.x");
  EXPECT_EQ(members[1].first, "Zed");
  EXPECT_EQ(members[2].first, "k000");
  EXPECT_EQ(members[499].first, "k497");
  EXPECT_EQ(members[0].second, json::Value("b"));
  int64_t last = 0;
  ASSERT_TRUE(members[499].second.get_i64(last));
  EXPECT_EQ(last, 497);
}

TEST(GetSettings, AStoredTextThatDoesNotReadGivesNull) {
  CatalogExtFixture f;
  // Valid for SQLite, refused by the program's reader (a repeated member).
  testing::exec_write(f.storage,
                      "INSERT INTO app_setting VALUES('dup','{\"a\":1,\"a\":2}',1),('ok','[1]',1)");
  EXPECT_EQ(f.call("get_settings"), "ok {\"dup\":null,\"ok\":[1]}");
}

}  // namespace
}  // namespace corvale::commands
