/*
 * Calls the registered commands by name with JSON argument text and compares their answers as
 * strings that begin with "ok " or "err ". One fixture covers reading and saving the settings and
 * counts the library changes the service reports. The other covers fetch, status, cancel, work
 * lookup and opening a page. Both hand the service to the handlers through a ManagedObjects and
 * use SQL on the same storage to set up rows and to look at what a call left behind. The last test
 * dispatches a request itself, because it must look at the answer while the command is still
 * running.
 */
#include "commands/dlsite/dlsite_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/open_external.h"
#include "base/clock.h"
#include "dlsite/service.h"
#include "json/value.h"
#include "json/writer.h"
#include "records/store_records.h"
#include "roots_test_support.h"

namespace corvale::commands {
namespace {

using corvale::testing::writer_exec;
using corvale::testing::writer_insert;
using corvale::testing::writer_query_int64;
using corvale::testing::writer_query_text;
using testing::call_command;
using testing::family_registry;

// The leading :: is needed, since inside corvale the plain name testing finds the project's own
// helpers and not GoogleTest. The members are built in the order written, and later ones use
// earlier ones: the service needs the storage and the counter, and the objects need the service.
struct SettingsCommands : ::testing::Test {
  testing::TempDir dir;
  storage::Storage storage = testing::open_still_storage(dir);
  // Held by shared pointer and copied into the callback, so the service can still count safely if
  // it outlives this fixture's own member.
  std::shared_ptr<size_t> library_changes = std::make_shared<size_t>(0);
  std::shared_ptr<dlsite::Service> store = dlsite::Service::create(
      storage, [changes = library_changes](const dlsite::StoreEvent& e) {
        // Other kinds of store event are ignored, so the counter says how often a save touched the
        // library and not how much the service reported.
        if (std::holds_alternative<dlsite::LibraryChanged>(e)) ++*changes;
      });
  std::shared_ptr<ManagedObjects> objects = [this] {
    auto o = std::make_shared<ManagedObjects>();
    o->manage(store);
    return o;
  }();

  // `args` is the arguments' JSON text.
  std::string call(const std::string& name, const std::string& args) {
    // The fallback text begins with neither "ok " nor "err ", so a typing mistake in a test's JSON
    // cannot pass for a refusal by the command.
    auto parsed = json::parse(args);
    if (!parsed) return "unreadable arguments";
    return call_command(family_registry<register_dlsite_commands>(), objects, name, *parsed);
  }
  // Counts the rows of the whole table, so a key stored under an unexpected name shows up too.
  int64_t stored_keys() {
    return writer_query_int64(storage, "SELECT count(*) FROM app_setting");
  }
};

TEST_F(SettingsCommands, ReadAnswersTheStoredSettingsWithUnreadableValuesFalse) {
  // With no rows stored, each of the three settings reads false.
  EXPECT_EQ(call("dlsite_settings", "{}"),
            R"(ok {"consented":false,"genres":false,"allAgesOnly":false})");
  // Only the JSON literal true reads as true. The number 1 and the string "true" are valid JSON of
  // the wrong type, and both read as false without turning the answer into an error.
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
    // Both counts are running totals over the list, not the effect of the one case.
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
  // A waiting queue entry gives the loop something to lose: a refused save has to leave it in
  // place, even where the arguments contain a valid consented:false.
  writer_exec(storage, "INSERT INTO dlsite_queue(code,work_id,queued_ms) VALUES('RJ01000001',NULL,5)");
  // The last case matters most for the order of work: its first field is valid and its second is
  // not, so the fields must all be checked before the first one is written.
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
    // rfind with position 0 can match only at the start, which makes it a prefix test. The rest of
    // the message is left open except that it must mention settings.
    EXPECT_EQ(answer.rfind("err ", 0), 0u) << answer;
    EXPECT_NE(answer.find("settings"), std::string::npos) << answer;
    EXPECT_EQ(stored_keys(), 0);
    EXPECT_EQ(writer_query_int64(storage, "SELECT count(*) FROM dlsite_queue"), 1);
    EXPECT_EQ(*library_changes, 0u);
  }
}

TEST_F(SettingsCommands, StorageFailureIsAnsweredAsItsErrorText) {
  // The trigger makes each insert into app_setting fail with a known text, so the test can follow
  // that text from SQLite into the answer, behind the code STORAGE_ERROR.
  writer_exec(storage,
              "CREATE TRIGGER refuse_setting BEFORE INSERT ON app_setting BEGIN "
              "SELECT RAISE(ABORT,'settings are read-only here'); END");
  const std::string answer = call("set_dlsite_settings", R"({"settings":{"genres":true}})");
  EXPECT_EQ(answer.rfind("err STORAGE_ERROR: ", 0), 0u) << answer;
  EXPECT_NE(answer.find("settings are read-only here"), std::string::npos) << answer;
  // The change is not reported when the write behind it failed.
  EXPECT_EQ(*library_changes, 0u);
}

// The store commands over a catalogue, with a store service on a manual
// clock and, for dlsite_open, an opener program that notes its argument.
struct StoreCommands : ::testing::Test {
  testing::TempDir dir;
  storage::Storage storage = testing::open_still_storage(dir);
  // Time stands still unless a test moves this clock, which is what lets fetch_answer predict
  // startedMs exactly.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<dlsite::Service> store =
      dlsite::Service::create(storage, nullptr, dlsite::ServiceOptions{clock, nullptr, {}});
  std::shared_ptr<ManagedObjects> objects = [this] {
    auto o = std::make_shared<ManagedObjects>();
    o->manage(store);
    return o;
  }();
  std::filesystem::path opened = dir.path() / "opened";
  // Zero means that no root has been inserted yet. present_work makes one on its first call and
  // reuses it for later works.
  int64_t root = 0;

  std::string call(const std::string& name, const std::string& args) {
    auto parsed = json::parse(args);
    if (!parsed) return "unreadable arguments";
    return call_command(family_registry<register_dlsite_commands>(), objects, name, *parsed);
  }
  // Writes the row directly, so the tests of the store commands do not depend on the command that
  // saves settings.
  void consent() {
    writer_exec(storage,
                "INSERT INTO app_setting(key,value_json,updated_ms) VALUES('dlsite.consented',"
                "'true',1)");
  }
  // A work with a present primary file; `code` as its rj_code when given.
  int64_t present_work(const std::string& code = "") {
    // The code is pasted into the SQL between quotes, so pass plain codes without a quote
    // character. An empty code becomes NULL, which is how a test gets a work without a code.
    const int64_t w = writer_insert(
        storage, "INSERT INTO work(title,rj_code) VALUES('w'," +
                     (code.empty() ? std::string("NULL") : "'" + code + "'") + ")");
    if (root == 0) root = testing::insert_root(storage, "/lib");
    const int64_t m = testing::insert_media(storage, w);
    // The media id goes into the file name, so works that share the root get different files.
    testing::insert_file(storage, root, m, "f" + std::to_string(m));
    return w;
  }
  int64_t queue_length() {
    return writer_query_int64(storage, "SELECT count(*) FROM dlsite_queue");
  }
  // An opener that appends its argument to `opened` and exits with `code`.
  void use_opener(int exit_code) {
    const std::filesystem::path script = dir.path() / "opener.sh";
    // The stream is a temporary and is closed at the end of the statement. That matters because
    // the script is started later, and a system may refuse to run a file that is still open for
    // writing. The path stands in single quotes in the script and must not contain one itself.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string()
                          << "'\nexit " << exit_code << "\n";
    // A file made by a stream has no execute permission, so without this the opener could not be
    // started.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto opener = std::make_shared<app::ExternalOpener>();
    opener->program = script.string();
    objects->manage(opener);
  }
  std::string opened_text() {
    // If the opener has not run, the file does not exist, the stream fails to open and the result
    // is an empty string.
    std::ifstream in(opened);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Builds the complete answer, with cacheApplied fixed at 0. Call it while the clock shows the
  // time of the fetch, since startedMs is taken from the clock at this moment.
  std::string fetch_answer(uint64_t queued, uint64_t already, uint64_t no_code) {
    return "ok {\"queued\":" + std::to_string(queued) +
           ",\"alreadyFetched\":" + std::to_string(already) +
           ",\"noCode\":" + std::to_string(no_code) +
           ",\"cacheApplied\":0,\"startedMs\":" + std::to_string(clock->now_ms()) + "}";
  }
};

TEST_F(StoreCommands, FetchNeedsConsentAndThenQueuesWithDefaultFlags) {
  const int64_t w = present_work("RJ01000001");
  present_work();  // no code
  // The refusal comes although a work with a code is waiting, and the queue stays empty.
  EXPECT_EQ(call("dlsite_fetch", "{}"), "err DLSITE_CONSENT_REQUIRED");
  EXPECT_EQ(queue_length(), 0);

  consent();
  // One work is queued and the work without a code is counted under noCode.
  EXPECT_EQ(call("dlsite_fetch", "{}"), fetch_answer(1, 0, 1));
  EXPECT_EQ(writer_query_int64(storage, "SELECT work_id FROM dlsite_queue"), w);
  // Comparing with the service's own status checks the wiring and the format. The search that
  // follows fixes the actual numbers, since the two sides here could agree on wrong ones.
  EXPECT_EQ(call("dlsite_status", "{}"),
            "ok " + records::write_dlsite_status(store->status()));
  EXPECT_NE(call("dlsite_status", "{}").find(R"("state":"running","done":0,"total":1)"),
            std::string::npos);

  // Cancelling removes the waiting row and also brings total back from 1 to 0.
  EXPECT_EQ(call("dlsite_cancel", "{}"), "ok null");
  EXPECT_EQ(queue_length(), 0);
  EXPECT_NE(call("dlsite_status", "{}").find(R"("state":"idle","done":0,"total":0)"),
            std::string::npos);
}

TEST_F(StoreCommands, FetchReadsNullAsTheDefaultAndPassesTheFlagsOn) {
  consent();
  const int64_t w = present_work("RJ01000001");
  present_work("RJ01000002");
  // A stale answer: asked again unless only missing facts are wanted.
  writer_exec(storage, "INSERT INTO dlsite_work(code,work_id,state,fetched_ms) VALUES("
                       "'RJ01000001'," + std::to_string(w) + ",'not_found',0)");
  struct Case {
    const char* args;
    std::string answer;
  };
  // The stored answer belongs to RJ01000001; RJ01000002 has none. With the defaults both are
  // asked. With missingOnly, or with answeredAfter 0, the answer fetched at 0 counts as already
  // there, so the time limit is inclusive. In [1,1,-4] the repeated id counts once and the unknown
  // id appears in none of the counts. An empty list means no works, while null means no
  // restriction.
  const std::vector<Case> cases = {
      {R"({"workIds":null,"missingOnly":null,"refresh":null,"answeredAfter":null})",
       fetch_answer(2, 0, 0)},
      {R"({"missingOnly":true})", fetch_answer(1, 1, 0)},
      {R"({"refresh":true,"answeredAfter":0})", fetch_answer(1, 1, 0)},
      {R"({"workIds":[1,1,-4]})", fetch_answer(1, 0, 0)},
      {R"({"workIds":[]})", fetch_answer(0, 0, 0)},
  };
  // The queue is not cleared between cases, so the queued number covers codes that an earlier case
  // may already have put there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call("dlsite_fetch", c.args), c.answer);
  }
}

TEST_F(StoreCommands, WrongArgumentsAreRefusedBeforeAnythingRuns) {
  // Consent and a work with a code are in place, so a fetch that ran in spite of its bad argument
  // would leave a row in the queue. That is what gives the final check on the queue its force.
  consent();
  present_work("RJ01000001");
  struct Case {
    const char* name;
    const char* args;
    const char* key;
  };
  // The number 9223372036854775808 is one more than the largest signed 64-bit integer, so it is
  // refused and not wrapped to a negative id. Fractions and numbers inside strings are refused as
  // well.
  const std::vector<Case> cases = {
      {"dlsite_fetch", R"({"workIds":[1.5]})", "workIds"},
      {"dlsite_fetch", R"({"workIds":["7"]})", "workIds"},
      {"dlsite_fetch", R"({"workIds":7})", "workIds"},
      {"dlsite_fetch", R"({"workIds":[9223372036854775808]})", "workIds"},
      {"dlsite_fetch", R"({"missingOnly":"yes"})", "missingOnly"},
      {"dlsite_fetch", R"({"refresh":1})", "refresh"},
      {"dlsite_fetch", R"({"answeredAfter":1.5})", "answeredAfter"},
      {"dlsite_work", R"({})", "workId"},
      {"dlsite_work", R"({"workId":"1"})", "workId"},
      {"dlsite_work", R"({"workId":1.5})", "workId"},
      {"dlsite_open", R"({})", "code"},
      {"dlsite_open", R"({"code":123456})", "code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    const std::string answer = call(c.name, c.args);
    // Only the start is compared: it must name the first wrong argument and the command, while the
    // explanation after it is free to change.
    EXPECT_EQ(answer.rfind("err invalid args `" + std::string(c.key) + "` for command `" +
                               c.name + "`",
                           0),
              0u)
        << answer;
  }
  EXPECT_EQ(queue_length(), 0);
}

TEST_F(StoreCommands, WorkAnswersTheStoredRowWithEveryKey) {
  // The four works cover the ways a row can be found: a code without a row, a code whose row is
  // attached to another work, a row attached by work_id to a work without a code, and the same
  // with a row that is nearly empty.
  const int64_t bare = present_work("RJ01000001");
  const int64_t carrier = present_work("RJ01000002");
  const int64_t elsewhere = present_work();
  const int64_t codeless = present_work();
  writer_exec(storage,
              "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title,title_kana,circle_name,"
              "circle_id,release_date,work_type,work_type_label,age_category,creators_json,"
              "genres_json,translations_json) VALUES('RJ01000002'," +
                  std::to_string(elsewhere) +
                  ",'ok',77,'Title','タイトル','Circle','RG01','2024-01-02','SOU','Voice',1,"
                  "'[{\"role\":\"voice_actor\",\"name\":\"Aoi\",\"id\":\"1\"}]',"
                  "'[\"ASMR\"]','[\"RJ01000003\"]')");
  // A row of another code attached to the codeless work, with what reads as
  // no list and a circle id without its name.
  writer_exec(storage,
              "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,circle_id,creators_json,"
              "genres_json,translations_json) VALUES('RJ01000009'," +
                  std::to_string(codeless) +
                  ",'not_found',5,'RG02','{\"role\":\"x\"}','{}','[1]')");
  // The url is not a column of the row inserted above; it is formed from the code.
  const std::string full =
      R"({"code":"RJ01000002","url":"https://www.dlsite.com/maniax/work/=/product_id/RJ01000002.html",)"
      R"("state":"ok","title":"Title","titleKana":"タイトル","circle":{"name":"Circle","id":"RG01"},)"
      R"("creators":[{"role":"voice_actor","name":"Aoi","id":"1"}],"releaseDate":"2024-01-02",)"
      R"("workType":"SOU","workTypeLabel":"Voice","ageCategory":1,"translations":["RJ01000003"],)"
      R"("genres":["ASMR"],"fetchedMs":77})";
  // A circle needs its name, so the id RG02 alone gives null. The three list columns hold an
  // object, an object and a list without strings, and each is answered as an empty list and not as
  // null or an error.
  const std::string nulls =
      R"({"code":"RJ01000009","url":"https://www.dlsite.com/maniax/work/=/product_id/RJ01000009.html",)"
      R"("state":"not_found","title":null,"titleKana":null,"circle":null,"creators":[],)"
      R"("releaseDate":null,"workType":null,"workTypeLabel":null,"ageCategory":null,)"
      R"("translations":[],"genres":[],"fetchedMs":5})";
  struct Case {
    int64_t work_id;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {bare, "ok null"},              // its code has no row
      {codeless + 100, "ok null"},    // no such work
      {carrier, "ok " + full},        // its code's row, attached elsewhere
      {elsewhere, "ok " + full},      // attached to it by work_id
      {codeless, "ok " + nulls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.work_id);
    EXPECT_EQ(call("dlsite_work", R"({"workId":)" + std::to_string(c.work_id) + "}"), c.answer);
  }
  // The row of the work's own code comes before one attached by work_id.
  writer_exec(storage, "UPDATE dlsite_work SET work_id=" + std::to_string(carrier) +
                           " WHERE code='RJ01000009'");
  // Two rows now match the carrier, RJ01000002 through its code and RJ01000009 through work_id,
  // and the answer must still be the first.
  EXPECT_EQ(call("dlsite_work", R"({"workId":)" + std::to_string(carrier) + "}"), "ok " + full);
}

TEST_F(StoreCommands, OpenStartsTheOpenerOnlyForAnAcceptedCode) {
  use_opener(0);
  // Each entry breaks the accepted form in one way: five digits, eleven digits, small letters,
  // another prefix, a trailing letter, a leading blank, full-width digits, a leading hyphen and
  // nothing at all. Six and ten digits are accepted further down, which fixes both ends of the
  // length.
  for (const char* code : {"RJ12345", "RJ12345678901", "rj123456", "VJ123456", "RJ12345a",
                           " RJ123456", "RJ１２３４５６", "-RJ123456", ""}) {
    SCOPED_TRACE(code);
    // The writer escapes the code, so any text can be added to the list without breaking the JSON.
    json::Writer args;
    args.begin_object();
    args.key("code");
    args.write_string(code);
    args.end_object();
    EXPECT_EQ(call("dlsite_open", args.take()), "err DLSITE_CODE");
  }
  // The script is what creates this file, so its absence shows that no refused code reached the
  // opener.
  EXPECT_FALSE(std::filesystem::exists(opened));

  EXPECT_EQ(call("dlsite_open", R"({"code":"RJ123456"})"), "ok null");
  EXPECT_EQ(call("dlsite_open", R"({"code":"RJ1234567890"})"), "ok null");
  // The file can be read at once because the command answers after the opener has ended. Appending
  // keeps both calls, in order.
  EXPECT_EQ(opened_text(),
            "https://www.dlsite.com/maniax/work/=/product_id/RJ123456.html\n"
            "https://www.dlsite.com/maniax/work/=/product_id/RJ1234567890.html\n");
}

TEST_F(StoreCommands, OpenPassesTheOpenersFailureOn) {
  // The opener starts and then fails, so the error carries its exit status.
  use_opener(1);
  EXPECT_EQ(call("dlsite_open", R"({"code":"RJ123456"})"),
            R"(err EXTERNAL_OPEN {"status":"exit code: 1"})");
  auto missing = std::make_shared<app::ExternalOpener>();
  // Nothing exists at this path, so the program cannot be started at all, and that has a code of
  // its own. Managing a second opener puts it in place of the first.
  missing->program = (dir.path() / "no-such-opener").string();
  objects->manage(missing);
  // The system's words why it did not start travel as the cause.
  const std::string unstarted = call("dlsite_open", R"({"code":"RJ123456"})");
  // The cause is worded by the system, so only the part before it is compared.
  EXPECT_EQ(unstarted.rfind(R"(err EXTERNAL_OPEN.start {"cause":")", 0), 0u) << unstarted;
}

TEST_F(StoreCommands, OpenAnswersFromTheWaitingThreadOnceTheOpenerEnds) {
  // The opener waits until the test releases it (at most about 30 s, so a
  // blocking handler would not hang the test for ever).
  const std::filesystem::path release = dir.path() / "release";
  const std::filesystem::path script = dir.path() / "held.sh";
  std::ofstream(script) << "#!/bin/sh\ni=0\nwhile [ ! -e '" << release.string()
                        << "' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\nexit 0\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  auto opener = std::make_shared<app::ExternalOpener>();
  opener->program = script.string();
  objects->manage(opener);

  // A promise cannot be copied, so the responder shares it. It then stays alive until the answer
  // is given, even if a failed assertion ends the test early.
  auto answered = std::make_shared<std::promise<CommandResult>>();
  CommandRequest r;
  r.name = "dlsite_open";
  r.args = *json::parse(R"({"code":"RJ123456"})");
  r.responder =
      Responder([answered](CommandResult result) { answered->set_value(std::move(result)); });
  // The handler looks up both the service and the opener here, so the opener has to be managed
  // before the dispatch.
  r.context.objects = objects;
  auto answer = answered->get_future();
  ASSERT_TRUE(dispatch_command(family_registry<register_dlsite_commands>(), std::move(r)));
  // The call was delivered and the opener still runs: no answer yet.
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // The script tests only whether the file exists, so creating it is the signal and its content
  // does not matter.
  std::ofstream(release) << "go";
  // The limit is longer than the script's own 30 seconds, so a slow machine does not fail the test
  // and a lost answer still ends it.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  CommandResult result = answer.get();
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->text, "null");
}

}  // namespace
}  // namespace corvale::commands
