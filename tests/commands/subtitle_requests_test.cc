/*
 * Checks which media items a subtitle request marks, with which time, in how many batches, and
 * what happens afterwards. Most tests seed a catalogue through RequestFixture, send a JSON scope
 * through `prepare`, then read back the rows, the pause state and the recorded follow-up calls.
 * The time on an item carries meaning: a waiting item whose time equals the `subtitles.bulk_ms`
 * setting belongs to the library-wide request, and one with another time was asked for explicitly.
 * The first test compares only the SQL text, and the last one goes through the command dispatcher.
 */
#include "translation/requests/request_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/desktop_state.h"
#include "commands/translation/translation_commands.h"
#include "request_fixture.h"
#include "translation/requests/scope_requests.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;
namespace {

using testing::RequestFixture;

// Some expectations spell this value out, such as "1:5000", so changing it means changing those
// strings too.
constexpr int64_t kNow = 5000;

// Answers the number of marked items as text, or the error's text. The scope has to parse: a bad
// work list such as `[]` still does, and is refused later by request_subtitles, so its
// INVALID_WORKS arrives here as an answer.
std::string prepare(RequestFixture& x, const char* scope_json, SubtitleSteps steps) {
  auto scope = requests::read_subtitle_scope(scope_json);
  EXPECT_TRUE(scope) << scope_json;
  auto done = testing::as_command(
      commands::testing::await_value(requests::request_subtitles(x.f.storage, *scope, steps)));
  return done ? std::to_string(*done) : done.error().text();
}
std::string prepare(RequestFixture& x, const char* scope_json) {
  return prepare(x, scope_json, x.steps());
}

TEST(SubtitleRequests, StatementTemplate) {
  // The filter takes unrequested items and those waiting under time ?3; an explicit request or a
  // value of 2 does not match. A written row leaves the filter only while ?2 differs from ?3; with
  // equal values the next batch would find the same rows again.
  EXPECT_EQ(requests::subtitle_requests_sql(1, "m.id=?1"),
            "UPDATE media_item SET subtitle_wanted=1,subtitle_wanted_ms=?2 WHERE id IN (SELECT "
            "m.id FROM media_item m WHERE m.kind IN ('audio','video') AND (m.subtitle_wanted=0 OR "
            "(m.subtitle_wanted=1 AND m.subtitle_wanted_ms=?3)) AND m.id=?1 LIMIT 500)");
}

TEST(SubtitleRequests, WholeLibraryStampAndBatches) {
  RequestFixture x;
  x.f.clock->set_ms(kNow);
  x.items(1, 1000, "NULL", "audio");
  x.items(1001, 234, "NULL", "video");
  x.items(2000, 5, "NULL", "image");
  x.items(3000, 1, "NULL", "audio", 0, std::to_string(kNow));      // a withdrawn request's time
  x.items(3001, 1, "NULL", "audio", 1, std::to_string(kNow + 1));  // an explicit request
  int writes = 0;
  auto steps = x.steps();
  steps.observe_request_write = [&writes](std::chrono::nanoseconds) { ++writes; };
  // 1000 audio + 234 video + 1 withdrawn item = 1235. The five images and the explicit request are
  // not counted.
  EXPECT_EQ(prepare(x, "{}", steps), "1235");  // the withdrawn item is unrequested again
  EXPECT_EQ(writes, 3);                        // 500, 500, 235
  // 5000 is taken by the withdrawn item and 5001 by the explicit one, so the first free time is
  // 5002. Sharing 5001 would make item 3001 look like part of the library-wide request.
  const int64_t stamp = kNow + 2;
  EXPECT_EQ(x.q("SELECT value_json FROM app_setting WHERE key='subtitles.bulk_ms'"), stamp);
  EXPECT_EQ(
      x.q("SELECT count(*) FROM media_item WHERE subtitle_wanted_ms=" + std::to_string(stamp)),
      1235);
  EXPECT_EQ(x.request(3001), "1:" + std::to_string(kNow + 1));
  EXPECT_EQ(x.q("SELECT count(*) FROM media_item WHERE kind='image' AND subtitle_wanted>0"), 0);
  // The whole list is compared, so the follow-ups ran once for the call and not once for each of
  // the three batches.
  EXPECT_EQ(x.rec->take(), (std::vector<std::string>{"audio sync", "translation sync", "enqueue d1",
                                                     "flag", "wake translation"}));

  // Again while items wait under the stamp: reused, the setting untouched.
  x.f.clock->set_ms(kNow + 100);
  x.items(4000, 3, "NULL", "audio");
  EXPECT_EQ(prepare(x, "{}"), "3");
  // The clock stands at 5100, but the three new items join the 1235 under 5002 and the setting
  // keeps its first write time.
  EXPECT_EQ(x.q("SELECT updated_ms FROM app_setting WHERE key='subtitles.bulk_ms'"), kNow);
  EXPECT_EQ(
      x.q("SELECT count(*) FROM media_item WHERE subtitle_wanted_ms=" + std::to_string(stamp)),
      1238);

  // Every bulk item withdrawn: a fresh stamp although the row remains.
  x.exec("UPDATE media_item SET subtitle_wanted=0 WHERE subtitle_wanted_ms=" +
         std::to_string(stamp));
  // The withdrawal cleared only the flag, so 1238 rows still carry 5002. With the clock at that
  // very time the pass has to move on to 5003.
  x.f.clock->set_ms(stamp);
  EXPECT_EQ(prepare(x, "{}"), "1238");
  EXPECT_EQ(x.q("SELECT value_json FROM app_setting WHERE key='subtitles.bulk_ms'"), stamp + 1);
}

TEST(SubtitleRequests, ExactlyFiveHundredTakesTwoBatches) {
  RequestFixture x;
  x.items(1, 500, "NULL", "audio");
  int writes = 0;
  auto steps = x.steps();
  steps.observe_request_write = [&writes](std::chrono::nanoseconds) { ++writes; };
  EXPECT_EQ(prepare(x, "{}", steps), "500");
  // A full batch does not show whether more rows follow, so a second write runs, changes nothing
  // and is still observed.
  EXPECT_EQ(writes, 2);
}

TEST(SubtitleRequests, RootMovesItsBulkItemsToNow) {
  RequestFixture x;
  x.f.clock->set_ms(kNow);
  // Makes 700 the library-wide time, which is what separates item 1 from item 3 below.
  x.setting("subtitles.bulk_ms", "700");
  x.items(1, 1, "NULL", "audio", 1, "700");  // waits in the library-wide request
  x.items(2, 1, "NULL", "audio");            // unrequested
  x.items(3, 1, "NULL", "audio", 1, "300");  // an earlier explicit request
  x.items(4, 1, "NULL", "audio", 2, "700");  // the focus
  x.items(5, 1, "NULL", "audio", 1, "700");  // outside the root
  const int64_t root = commands::testing::insert_root(x.f.storage, "/lib");
  // Items 1 to 4 get a file under the root. Item 5 gets none, which is what puts it outside the
  // scope.
  for (int64_t id = 1; id <= 4; ++id) {
    commands::testing::insert_file(x.f.storage, root, id, "f" + std::to_string(id) + ".mp3");
  }
  // Items 1 and 2 are the two: one moves from the library-wide time to the clock's, the other is
  // newly requested. Item 4 also has time 700, but its value 2 keeps it out.
  EXPECT_EQ(prepare(x, ("{\"root_id\":" + std::to_string(root) + "}").c_str()), "2");
  EXPECT_EQ(x.request(1), "1:5000");
  EXPECT_EQ(x.request(2), "1:5000");
  EXPECT_EQ(x.request(3), "1:300");
  EXPECT_EQ(x.request(4), "2:700");
  EXPECT_EQ(x.request(5), "1:700");
  // Explicit requests of a later call of the same scope keep their times.
  x.f.clock->set_ms(kNow + 10);
  // Items 1 and 2 now carry 5000, which is not the library-wide 700, so they count as explicit and
  // nothing is left to mark.
  EXPECT_EQ(prepare(x, ("{\"root_id\":" + std::to_string(root) + "}").c_str()), "0");
  EXPECT_EQ(x.request(1), "1:5000");
}

TEST(SubtitleRequests, OneImageOrTheFocusStillResumesAndWakes) {
  RequestFixture x;
  x.items(1, 1, "NULL", "image");
  x.items(2, 1, "NULL", "audio", 2, "10");
  // Neither scope marks anything: an image is not audio or video, and value 2 is outside the
  // filter. The request still has to lift the pause, which is set anew in each round.
  for (const char* scope : {R"({"media_id":1})", R"({"media_id":2,"work_id":9})"}) {
    SCOPED_TRACE(scope);
    x.paused();
    EXPECT_EQ(prepare(x, scope), "0");
    EXPECT_EQ(x.paused_rows(), 0);
    const auto calls = x.rec->take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "wake translation");
  }
  EXPECT_EQ(x.request(2), "2:10");
}

// Only a valid `front` request without `only`, whose works all wait explicitly already, leaves the
// pause in place. `[1,3]` lifts it because work 3 has an unrequested item, and `[4]` because time
// 700 is the library-wide one.
TEST(SubtitleRequests, PauseTable) {
  struct Case {
    const char* name;
    const char* scope;
    bool stays_paused;
    // Set when the list itself is refused; then neither the pause nor the follow-ups may be
    // touched.
    bool invalid;
  };
  // Works 1 and 2 wait explicitly; work 3 has nothing; work 4 waits only in
  // the library-wide request.
  const std::vector<Case> cases = {
      {"front with every work waiting", R"({"work_ids":[1,2],"front":true})", true, false},
      {"front with one new work", R"({"work_ids":[1,3],"front":true})", false, false},
      {"front and only", R"({"work_ids":[1,2],"front":true,"only":true})", false, false},
      {"a work with bulk requests only", R"({"work_ids":[4],"front":true})", false, false},
      {"a back request", R"({"work_ids":[1,2]})", false, false},
      {"an empty list", R"({"work_ids":[],"media_id":1})", true, true},
      {"an id 0", R"({"work_ids":[1,0]})", true, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh catalogue for each case, since a call changes both the requests and the pause that
    // the next case would start from.
    RequestFixture x;
    x.works(1, 4);
    x.setting("subtitles.bulk_ms", "700");
    x.items(1, 1, "1", "audio", 1, "100");
    x.items(2, 1, "2", "audio", 1, "200");
    x.items(3, 1, "3", "audio");
    x.items(4, 1, "4", "audio", 1, "700");
    x.paused();
    const std::string answer = prepare(x, k.scope);
    EXPECT_EQ(x.paused_rows(), k.stays_paused ? 1 : 0);
    if (k.invalid) {
      EXPECT_EQ(answer, "INVALID_WORKS");
      EXPECT_TRUE(x.rec->take().empty());
    } else {
      // For a count the search finds no non-digit and gives npos; an error text starts with a
      // letter and gives 0. The count itself is not checked here.
      EXPECT_NE(answer.find_first_not_of("0123456789"), 0u) << answer;
    }
  }
  RequestFixture x;
  x.paused();
  std::string many = R"({"work_ids":[)";
  // Builds 501 copies of the id 1. The refusal shows that the list's length is judged before
  // duplicates are merged.
  for (int i = 0; i < 501; ++i) many += (i ? ",1" : "1");
  many += "]}";
  EXPECT_EQ(prepare(x, many.c_str()), "INVALID_WORKS");
  EXPECT_EQ(x.paused_rows(), 1);
}

TEST(SubtitleRequests, AFailedBatchAnswersItsTextAndSkipsTheFollowUps) {
  RequestFixture x;
  x.items(1, 600, "NULL", "audio");
  // 600 items need two batches, and whichever batch reaches an id from 551 to 600 aborts. The
  // error must end the pass before any follow-up call runs.
  x.exec(
      "CREATE TRIGGER fail_late BEFORE UPDATE ON media_item WHEN NEW.id>550 "
      "BEGIN SELECT RAISE(ABORT,'injected failure'); END");
  const std::string answer = prepare(x, "{}");
  EXPECT_EQ(answer.rfind("STORAGE_ERROR: ", 0), 0u) << answer;
  EXPECT_TRUE(x.rec->take().empty());
}

TEST(SubtitleRequests, PrepareThroughTheDispatcher) {
  RequestFixture x;
  x.works(1, 1);
  x.items(1, 2, "1", "audio");
  auto objects = std::make_shared<ManagedObjects>();
  manage_desktop_state(*objects, std::make_shared<DesktopState>(x.f.state));
  // The command gets its steps from the managed objects, so the fixture's steps are registered
  // next to the desktop state.
  objects->manage(std::make_shared<SubtitleSteps>(x.steps()));
  const auto& registry = commands::testing::family_registry<register_translation_commands>();
  auto call = [&](const char* args) {
    return commands::testing::call_command(registry, objects, "prepare_subtitles",
                                           json::parse(args).value());
  };
  EXPECT_EQ(call(R"({"scope":{"work_id":1}})"), "ok 2");
  EXPECT_EQ(call(R"({"scope":{"work_ids":[]}})"), "err INVALID_WORKS");
  // For a null `front` and for a missing scope only the "err " prefix is fixed; the wording after
  // it is left open.
  EXPECT_EQ(call(R"({"scope":{"front":null}})").rfind("err ", 0), 0u);
  EXPECT_EQ(call("{}").rfind("err ", 0), 0u);
}

}  // namespace
}  // namespace corvale::commands::translation
