// Withdrawing and restoring subtitle requests: the library-wide and scope
// paths, the passes, the undo memory, the restore and the two commands.
#include "translation/requests/cancel_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/desktop_state.h"
#include "commands/translation/translation_commands.h"
#include "request_fixture.h"
#include "translation/requests/restore_pass.h"
#include "translation/requests/withdraw_writes.h"
#include "translation/requests/withdrawn_requests.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;
namespace {

using testing::RequestFixture;

// A fixture whose undo memory starts empty and which counts the writes.
struct CancelFixture : RequestFixture {
  std::shared_ptr<std::atomic<int>> writes = std::make_shared<std::atomic<int>>(0);
  CancelFixture() { requests::withdrawn_requests().clear(); }
  ~CancelFixture() { requests::withdrawn_requests().clear(); }

  SubtitleSteps counted() {
    SubtitleSteps s = steps();
    s.observe_request_write = [w = writes](std::chrono::nanoseconds) { ++*w; };
    return s;
  }
  std::string cancel(const char* scope_json) {
    auto scope = requests::read_subtitle_scope(scope_json);
    EXPECT_TRUE(scope) << scope_json;
    auto done = testing::as_command(commands::testing::await_value(
        requests::cancel_subtitle_requests(f.storage, *scope, counted())));
    return done ? std::to_string(*done) : done.error().text();
  }
  std::string restore(std::optional<int64_t> work, std::optional<int64_t> media) {
    auto done = testing::as_command(commands::testing::await_value(
        requests::restore_subtitle_request(f.storage, work, media, counted())));
    return done ? std::to_string(*done) : done.error().text();
  }
  // A finished item: a present file with a done audio job (no ready rule).
  void finished(int64_t media_id) {
    const int64_t root = commands::testing::insert_root(f.storage, "/lib" + std::to_string(media_id));
    const int64_t file = commands::testing::insert_file(f.storage, root, media_id,
                                                        "f" + std::to_string(media_id) + ".mp3");
    exec("INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) VALUES('audio:" +
         std::to_string(file) + "'," + std::to_string(file) + ",1,'audio','done')");
  }
  int64_t wanted_count(const std::string& where = "1") {
    return q("SELECT count(*) FROM media_item WHERE subtitle_wanted>0 AND " + where);
  }
};

const std::vector<std::string> kCancelFollowUps = {"audio sync", "translation sync", "wake media",
                                                   "wake translation"};

TEST(CancelRequests, StatementTexts) {
  requests::ScopeFilter media{"m.id=?1", {7}, false};
  const std::string predicate = requests::withdraw_scope_predicate(media);
  EXPECT_EQ(predicate.rfind("m.subtitle_wanted>0 AND m.id=?1 AND NOT EXISTS(", 0), 0u);
  // The focus is bound after the scope's parameter.
  EXPECT_EQ(requests::focus_hit_sql("P", 1),
            "SELECT EXISTS(SELECT 1 FROM media_item m WHERE P AND m.id=?2)");
  EXPECT_EQ(requests::focus_hit_sql("P", 0),
            "SELECT EXISTS(SELECT 1 FROM media_item m WHERE P AND m.id=?1)");
  EXPECT_EQ(requests::withdraw_bulk_predicate().rfind(
                "m.subtitle_wanted=1 AND m.subtitle_wanted_ms=?1 AND m.id<>?2\nAND NOT "
                "coalesce(m.work_id=(SELECT fw.work_id FROM media_item fw WHERE fw.id=?2),0) AND "
                "NOT EXISTS(",
                0),
            0u);
}

TEST(CancelRequests, LibraryWithoutAStampChangesNothing) {
  CancelFixture x;
  x.items(1, 3, "NULL", "audio", 1, "700");
  x.shell->focus = 2;
  EXPECT_EQ(x.cancel(R"({"library":true})"), "0");
  EXPECT_EQ(x.cancel(R"({"library":true,"work_ids":[]})"), "0");  // no INVALID_WORKS
  EXPECT_EQ(x.wanted_count(), 3);
  EXPECT_EQ(x.shell->focus.load(), 2);
  EXPECT_TRUE(x.rec->take().empty());
  EXPECT_EQ(*x.writes, 0);
}

TEST(CancelRequests, LibraryWithdrawsTheBulkRestOnly) {
  CancelFixture x;
  x.works(1, 3);
  x.setting("subtitles.bulk_ms", "700");
  x.items(1, 2, "1", "audio", 1, "700");     // the focus work's bulk items
  x.items(3, 1, "1", "audio", 2, "700");     // the focus
  x.items(4, 2, "2", "audio", 1, "700");     // bulk: withdrawn
  x.items(6, 1, "2", "audio", 1, "300");     // explicit
  x.items(7, 1, "3", "audio", 1, "700");     // finished
  x.items(8, 1, "NULL", "audio", 1, "700");  // bulk without a work: withdrawn
  x.finished(7);
  x.shell->focus = 3;
  EXPECT_EQ(x.cancel(R"({"library":true,"work_ids":[]})"), "3");
  EXPECT_EQ(x.wanted_count("id IN (4,5,8)"), 0);
  EXPECT_EQ(x.wanted_count("id IN (1,2,3,6,7)"), 5);
  EXPECT_EQ(x.request(4), "0:700");  // the time stays
  EXPECT_EQ(x.q("SELECT count(*) FROM app_setting WHERE key='subtitles.bulk_ms'"), 0);
  EXPECT_EQ(x.shell->focus.load(), 3);
  EXPECT_EQ(x.rec->take(), kCancelFollowUps);
  EXPECT_EQ(requests::withdrawn_requests().size(), 0u);
}

TEST(CancelRequests, FocusWithoutAWorkSparesOnlyItself) {
  CancelFixture x;
  x.setting("subtitles.bulk_ms", "700");
  x.items(1, 3, "NULL", "audio", 1, "700");
  x.shell->focus = 2;
  EXPECT_EQ(x.cancel(R"({"library":true})"), "2");
  EXPECT_EQ(x.wanted_count(), 1);
  EXPECT_EQ(x.request(2), "1:700");
}

TEST(CancelRequests, WholeQueueDeletesTheStampFirstAndClearsTheFocus) {
  CancelFixture x;
  x.works(1, 1);
  x.setting("subtitles.bulk_ms", "700");
  x.items(1, 2, "1", "audio", 1, "700");
  x.items(3, 1, "1", "audio", 2, "300");
  x.items(4, 1, "NULL", "audio", 1, "200");
  x.items(5, 1, "NULL", "audio", 1, "200");
  x.finished(5);
  x.shell->focus = 3;
  EXPECT_EQ(x.cancel("{}"), "4");
  EXPECT_EQ(x.wanted_count(), 1);  // the finished one
  EXPECT_EQ(x.q("SELECT count(*) FROM app_setting WHERE key='subtitles.bulk_ms'"), 0);
  EXPECT_EQ(x.shell->focus.load(), 0);
  auto calls = x.rec->take();
  EXPECT_EQ(calls.front(), "focus 0");
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()), kCancelFollowUps);
  EXPECT_EQ(requests::withdrawn_requests().size(), 0u);
  EXPECT_EQ(*x.writes, 2);  // the stamp, then one pass

  // The stamp goes before any pass: it is gone although the pass fails.
  CancelFixture y;
  y.setting("subtitles.bulk_ms", "700");
  y.items(1, 2, "NULL", "audio", 1, "700");
  y.exec("CREATE TRIGGER refuse BEFORE UPDATE ON media_item BEGIN SELECT RAISE(ABORT,'no'); END");
  EXPECT_EQ(y.cancel("{}"), "STORAGE_ERROR: SQLite: no");
  EXPECT_EQ(y.q("SELECT count(*) FROM app_setting WHERE key='subtitles.bulk_ms'"), 0);
}

TEST(CancelRequests, PassesOfFiveHundred) {
  struct Case {
    int64_t items;
    int passes;
  };
  for (const Case& k : {Case{1200, 3}, Case{500, 2}, Case{499, 1}}) {
    SCOPED_TRACE(k.items);
    CancelFixture x;
    x.works(1, 1);
    x.items(1, k.items, "1", "audio", 1, "100");
    EXPECT_EQ(x.cancel(R"({"work_id":1})"), std::to_string(k.items));
    EXPECT_EQ(*x.writes, k.passes);
    EXPECT_EQ(x.wanted_count(), 0);
  }
}

TEST(CancelRequests, FocusHitInAKeyedScope) {
  CancelFixture x;
  x.items(1, 2, "NULL", "audio", 1, "100");
  x.shell->focus = 2;
  EXPECT_EQ(x.cancel(R"({"media_id":1})"), "1");
  EXPECT_EQ(x.shell->focus.load(), 2);  // the focus was not in the scope
  EXPECT_EQ(x.cancel(R"({"media_id":2})"), "1");
  EXPECT_EQ(x.shell->focus.load(), 0);
}

TEST(CancelRequests, UndoMemory) {
  CancelFixture x;
  x.works(1, 20);
  for (int64_t w = 1; w <= 20; ++w) x.items(w * 10, 2, std::to_string(w), "audio", 1, "100");
  x.items(500, 1, "5", "audio", 0, "90");  // withdrawn before: not remembered
  // Work 5 withdrawn as one row, then restored with its old times.
  x.exec("UPDATE media_item SET subtitle_wanted_ms=NULL WHERE id=51");
  EXPECT_EQ(x.cancel(R"({"work_ids":[5]})"), "2");
  EXPECT_EQ(x.request(50), "0:100");
  EXPECT_EQ(x.restore(5, 99), "2");  // workId wins over mediaId
  EXPECT_EQ(x.request(50), "1:100");
  EXPECT_EQ(x.request(51), "1:-");  // no time before, none after
  EXPECT_EQ(x.request(500), "0:90");
  EXPECT_EQ(x.restore(5, std::nullopt), "0");  // used up

  // A repeated id or a work_id scope remembers nothing.
  EXPECT_EQ(x.cancel(R"({"work_ids":[5,5]})"), "2");
  EXPECT_EQ(x.restore(5, std::nullopt), "0");
  x.exec("UPDATE media_item SET subtitle_wanted=1 WHERE id IN (50,51)");
  EXPECT_EQ(x.cancel(R"({"work_id":5})"), "2");
  EXPECT_EQ(x.restore(5, std::nullopt), "0");

  // A cancel that withdraws nothing keeps the older set of its key; one
  // that withdraws something replaces it.
  EXPECT_EQ(x.cancel(R"({"media_id":60})"), "1");
  EXPECT_EQ(x.cancel(R"({"media_id":60})"), "0");
  EXPECT_EQ(requests::withdrawn_requests().size(), 1u);
  EXPECT_EQ(x.restore(std::nullopt, 60), "1");
  x.exec("UPDATE media_item SET subtitle_wanted_ms=111 WHERE id=60");
  EXPECT_EQ(x.cancel(R"({"media_id":60})"), "1");
  x.exec("UPDATE media_item SET subtitle_wanted=1,subtitle_wanted_ms=222 WHERE id=60");
  EXPECT_EQ(x.cancel(R"({"media_id":60})"), "1");
  EXPECT_EQ(x.restore(std::nullopt, 60), "1");
  EXPECT_EQ(x.request(60), "1:222");

  // A finished item answers 0 and leaves the set of its key.
  x.items(900, 1, "NULL", "audio", 1, "100");
  EXPECT_EQ(x.cancel(R"({"media_id":900})"), "1");
  x.exec("UPDATE media_item SET subtitle_wanted=1 WHERE id=900");
  x.finished(900);
  EXPECT_EQ(x.cancel(R"({"media_id":900})"), "0");
  x.exec("UPDATE media_item SET subtitle_wanted=0 WHERE id=900");
  EXPECT_EQ(x.restore(std::nullopt, 900), "1");

  // Seventeen keys: the first falls out.
  requests::withdrawn_requests().clear();
  for (int64_t w = 1; w <= 17; ++w) {
    EXPECT_EQ(x.cancel(("{\"work_ids\":[" + std::to_string(w) + "]}").c_str()), w == 5 ? "0" : "2")
        << w;
    if (w == 5)
      requests::remember_withdrawn_requests({requests::RestoreKind::Work, 5}, {{50, 1, 100}});
  }
  EXPECT_EQ(requests::withdrawn_requests().size(), 16u);
  EXPECT_EQ(x.restore(1, std::nullopt), "0");
  EXPECT_EQ(x.wanted_count("work_id=1"), 0);
  EXPECT_EQ(x.restore(2, std::nullopt), "2");
}

TEST(CancelRequests, MemoryKeepsKindsApartAndOrder) {
  requests::WithdrawnMemory memory;
  memory.remember({requests::RestoreKind::Work, 5}, {{1, 1, 10}});
  memory.remember({requests::RestoreKind::Media, 5}, {{2, 2, std::nullopt}});
  EXPECT_EQ(memory.take({requests::RestoreKind::Work, 5}),
            (std::vector<requests::WantedRow>{{1, 1, 10}}));
  EXPECT_EQ(memory.take({requests::RestoreKind::Work, 5}), std::nullopt);
  EXPECT_EQ(memory.take({requests::RestoreKind::Media, 5}),
            (std::vector<requests::WantedRow>{{2, 2, std::nullopt}}));
  // Replacing a key moves it to the newest place.
  for (int64_t id = 1; id <= 16; ++id)
    memory.remember({requests::RestoreKind::Media, id}, {{id, 1, id}});
  memory.remember({requests::RestoreKind::Media, 1}, {{1, 1, 99}});
  memory.remember({requests::RestoreKind::Media, 17}, {{17, 1, 17}});
  EXPECT_EQ(memory.size(), 16u);
  EXPECT_EQ(memory.take({requests::RestoreKind::Media, 2}), std::nullopt);
  EXPECT_EQ(memory.take({requests::RestoreKind::Media, 1}),
            (std::vector<requests::WantedRow>{{1, 1, 99}}));
}

TEST(RestoreRequests, FocusAndFollowUps) {
  CancelFixture x;
  x.works(1, 1);
  x.items(1, 3, "1", "audio", 1, "100");
  x.exec("UPDATE media_item SET subtitle_wanted=2 WHERE id=2");
  x.shell->focus = 2;
  EXPECT_EQ(x.cancel(R"({"work_ids":[1]})"), "3");
  EXPECT_EQ(x.shell->focus.load(), 0);
  x.rec->take();
  // No focus now: the remembered focus comes back as the focus.
  EXPECT_EQ(x.restore(1, std::nullopt), "3");
  EXPECT_EQ(x.request(2), "2:100");
  EXPECT_EQ(x.shell->focus.load(), 2);
  EXPECT_EQ(x.rec->take(),
            (std::vector<std::string>{"focus 2", "prioritize 2", "audio sync", "translation sync",
                                      "enqueue d1", "flag", "wake translation", "wake media",
                                      "wake translation"}));

  // Another focus exists: it comes back as 1.
  EXPECT_EQ(x.cancel(R"({"work_ids":[1]})"), "3");
  x.shell->focus = 77;
  x.rec->take();
  EXPECT_EQ(x.restore(1, std::nullopt), "3");
  EXPECT_EQ(x.request(2), "1:100");
  EXPECT_EQ(x.shell->focus.load(), 77);
  EXPECT_EQ(x.rec->take().front(), "audio sync");

  // Requested again meanwhile: not changed, not counted; a total of 0 syncs
  // and wakes nothing.
  EXPECT_EQ(x.cancel(R"({"media_id":3})"), "1");
  x.exec("UPDATE media_item SET subtitle_wanted=1,subtitle_wanted_ms=555 WHERE id=3");
  x.rec->take();
  EXPECT_EQ(x.restore(std::nullopt, 3), "0");
  EXPECT_EQ(x.request(3), "1:555");
  EXPECT_TRUE(x.rec->take().empty());
}

TEST(RestoreRequests, BadKeys) {
  CancelFixture x;
  x.items(7, 1, "NULL", "audio", 1, "100");
  EXPECT_EQ(x.cancel(R"({"media_id":7})"), "1");
  EXPECT_EQ(x.restore(0, 7), "INVALID_WORKS");
  EXPECT_EQ(x.restore(std::nullopt, -1), "INVALID_WORKS");
  EXPECT_EQ(x.restore(std::nullopt, std::nullopt), "INVALID_WORKS");
  EXPECT_EQ(requests::withdrawn_requests().size(), 1u);
  EXPECT_EQ(x.restore(std::nullopt, 7), "1");
}

TEST(RestoreRequests, ChunksOfFiveHundred) {
  CancelFixture x;
  x.works(1, 1);
  x.items(1, 1100, "1", "audio", 1, "100");
  EXPECT_EQ(x.cancel(R"({"work_ids":[1]})"), "1100");
  *x.writes = 0;
  EXPECT_EQ(x.restore(1, std::nullopt), "1100");
  EXPECT_EQ(*x.writes, 3);
  EXPECT_EQ(x.wanted_count("subtitle_wanted_ms=100"), 1100);
}

TEST(RestoreRequests, AFailedChunkKeepsTheRestForAnotherTry) {
  CancelFixture x;
  x.works(1, 1);
  x.items(1, 1100, "1", "audio", 1, "100");
  EXPECT_EQ(x.cancel(R"({"work_ids":[1]})"), "1100");
  x.exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON media_item WHEN NEW.id=700 "
      "BEGIN SELECT RAISE(ABORT,'injected failure'); END");
  x.rec->take();
  EXPECT_EQ(x.restore(1, std::nullopt), "STORAGE_ERROR: SQLite: injected failure");
  EXPECT_EQ(x.wanted_count(), 500);  // the first chunk stays written
  EXPECT_TRUE(x.rec->take().empty());
  x.exec("DROP TRIGGER refuse");
  EXPECT_EQ(x.restore(1, std::nullopt), "600");
  EXPECT_EQ(x.wanted_count(), 1100);
}

TEST(CancelRequests, AFailedSecondPassKeepsTheFirst) {
  CancelFixture x;
  x.works(1, 1);
  x.items(1, 600, "1", "audio", 1, "100");
  x.shell->focus = 600;
  x.exec(
      "CREATE TRIGGER fail_late BEFORE UPDATE ON media_item WHEN NEW.id>550 "
      "BEGIN SELECT RAISE(ABORT,'injected failure'); END");
  EXPECT_EQ(x.cancel(R"({"work_ids":[1]})"), "STORAGE_ERROR: SQLite: injected failure");
  EXPECT_EQ(x.wanted_count(), 100);
  EXPECT_EQ(requests::withdrawn_requests().size(), 0u);
  EXPECT_EQ(x.shell->focus.load(), 600);
  EXPECT_TRUE(x.rec->take().empty());
  EXPECT_EQ(x.cancel(R"({"work_ids":[]})"), "INVALID_WORKS");
}

TEST(CancelRequests, CommandsThroughTheDispatcher) {
  CancelFixture x;
  x.works(1, 1);
  x.items(1, 2, "1", "audio", 1, "100");
  auto objects = std::make_shared<ManagedObjects>();
  manage_desktop_state(*objects, std::make_shared<DesktopState>(x.f.state));
  objects->manage(std::make_shared<SubtitleSteps>(x.steps()));
  const auto& registry = commands::testing::family_registry<register_translation_commands>();
  auto call = [&](const char* name, const char* args) {
    return commands::testing::call_command(registry, objects, name, json::parse(args).value());
  };
  EXPECT_EQ(call("cancel_prepare", R"({"scope":{"work_ids":[1]}})"), "ok 2");
  EXPECT_EQ(call("restore_subtitle_request", R"({"workId":1})"), "ok 2");
  EXPECT_EQ(call("restore_subtitle_request", R"({"mediaId":1})"), "ok 0");
  EXPECT_EQ(call("restore_subtitle_request", "{}"), "err INVALID_WORKS");
  EXPECT_EQ(call("restore_subtitle_request", R"({"workId":"1"})").rfind("err invalid args", 0),
            0u);
  EXPECT_EQ(call("cancel_prepare", R"({"scope":{"work_ids":[]}})"), "err INVALID_WORKS");
  EXPECT_EQ(call("cancel_prepare", "{}").rfind("err ", 0), 0u);
}

}  // namespace
}  // namespace corvale::commands::translation
