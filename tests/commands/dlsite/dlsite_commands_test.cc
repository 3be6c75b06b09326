#include "commands/dlsite/dlsite_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dlsite/service.h"
#include "json/value.h"
#include "roots_test_support.h"

namespace corvale::commands {
namespace {

using corvale::testing::writer_exec;
using corvale::testing::writer_query_int64;
using testing::call_command;
using testing::family_registry;

struct SettingsCommands : ::testing::Test {
  testing::TempDir dir;
  storage::Storage storage = testing::open_still_storage(dir);
  std::shared_ptr<size_t> library_changes = std::make_shared<size_t>(0);
  std::shared_ptr<dlsite::Service> store = dlsite::Service::create(
      storage, [changes = library_changes](const dlsite::StoreEvent& e) {
        if (std::holds_alternative<dlsite::LibraryChanged>(e)) ++*changes;
      });
  std::shared_ptr<ManagedObjects> objects = [this] {
    auto o = std::make_shared<ManagedObjects>();
    o->manage(store);
    return o;
  }();

  // `args` is the arguments' JSON text.
  std::string call(const std::string& name, const std::string& args) {
    auto parsed = json::parse(args);
    if (!parsed) return "unreadable arguments";
    return call_command(family_registry<register_dlsite_commands>(), objects, name, *parsed);
  }
  int64_t stored_keys() {
    return writer_query_int64(storage, "SELECT count(*) FROM app_setting");
  }
};

TEST_F(SettingsCommands, ReadAnswersTheStoredSettingsWithUnreadableValuesFalse) {
  EXPECT_EQ(call("dlsite_settings", "{}"),
            R"(ok {"consented":false,"genres":false,"allAgesOnly":false})");
  writer_exec(storage,
              "INSERT INTO app_setting(key,value_json,updated_ms) VALUES"
              "('dlsite.consented','true',1),('dlsite.genres','1',1),"
              "('library.all_ages_only','\"true\"',1)");
  EXPECT_EQ(call("dlsite_settings", "{}"),
            R"(ok {"consented":true,"genres":false,"allAgesOnly":false})");
}

TEST_F(SettingsCommands, SaveAnswersTheSettingsReadAfterTheChange) {
  struct Case {
    const char* args;
    const char* answer;
    int64_t keys_after;
    size_t library_changes;
  };
  // Each case runs on what the cases before it stored.
  const std::vector<Case> cases = {
      {R"({"settings":{}})", R"(ok {"consented":false,"genres":false,"allAgesOnly":false})", 0, 0},
      {R"({"settings":{"consented":null,"genres":null,"allAgesOnly":null}})",
       R"(ok {"consented":false,"genres":false,"allAgesOnly":false})", 0, 0},
      {R"({"settings":{"allAgesOnly":true}})",
       R"(ok {"consented":false,"genres":false,"allAgesOnly":true})", 1, 1},
      {R"({"settings":{"consented":true,"theme":"dark"}})",
       R"(ok {"consented":true,"genres":false,"allAgesOnly":true})", 2, 1},
      {R"({"settings":{"genres":true}})",
       R"(ok {"consented":true,"genres":true,"allAgesOnly":true})", 3, 2},
      {R"({"settings":{"genres":false,"consented":false}})",
       R"(ok {"consented":false,"genres":false,"allAgesOnly":true})", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call("set_dlsite_settings", c.args), c.answer);
    EXPECT_EQ(stored_keys(), c.keys_after);
    EXPECT_EQ(*library_changes, c.library_changes);
  }
}

TEST_F(SettingsCommands, InvalidSettingsAreRefusedBeforeAnythingIsStored) {
  writer_exec(storage, "INSERT INTO dlsite_queue(code,work_id,queued_ms) VALUES('RJ01000001',NULL,5)");
  const std::vector<std::string> cases = {
      R"({})",
      R"({"settings":null})",
      R"({"settings":[true,true,true]})",
      R"({"settings":{"genres":"yes"}})",
      R"({"settings":{"consented":1}})",
      R"({"settings":{"consented":false,"genres":"no"}})",
  };
  for (const std::string& args : cases) {
    SCOPED_TRACE(args);
    const std::string answer = call("set_dlsite_settings", args);
    EXPECT_EQ(answer.rfind("err ", 0), 0u) << answer;
    EXPECT_NE(answer.find("settings"), std::string::npos) << answer;
    EXPECT_EQ(stored_keys(), 0);
    EXPECT_EQ(writer_query_int64(storage, "SELECT count(*) FROM dlsite_queue"), 1);
    EXPECT_EQ(*library_changes, 0u);
  }
}

TEST_F(SettingsCommands, StorageFailureIsAnsweredAsItsErrorText) {
  writer_exec(storage,
              "CREATE TRIGGER refuse_setting BEFORE INSERT ON app_setting BEGIN "
              "SELECT RAISE(ABORT,'settings are read-only here'); END");
  const std::string answer = call("set_dlsite_settings", R"({"settings":{"genres":true}})");
  EXPECT_EQ(answer.rfind("err STORAGE_ERROR: ", 0), 0u) << answer;
  EXPECT_NE(answer.find("settings are read-only here"), std::string::npos) << answer;
  EXPECT_EQ(*library_changes, 0u);
}

}  // namespace
}  // namespace corvale::commands
