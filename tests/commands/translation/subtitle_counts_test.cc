// subtitle_summary and track_subtitle_states: the counts of a scope and the
// state of every track of a work, each in one statement.
#include "commands/translation/subtitle_counts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/translation/translation_commands.h"
#include "queue_fixture.h"
#include "request_fixture.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;
namespace {

using requests::read_subtitle_summary;
using requests::read_track_subtitle_states;
using requests::SubtitleSummary;
using testing::exec_sql;
using testing::QueueCatalogue;

constexpr const char* kRule = R"({"targets":["en","ko"],"revision":"r1"})";

// A track of `work` with its own file (id = media id).
void track(QueueCatalogue& c, int64_t id, int wanted, const std::string& work = "1") {
  c.media(id, "audio", wanted, "100", work);
  exec_sql(c.db, "UPDATE media_item SET role='track' WHERE id=" + std::to_string(id));
  c.file(id, id);
}
// A done audio job `job` of the track's file at revision 1.
void transcribed(QueueCatalogue& c, int64_t id, int64_t job) {
  c.job(job, "audio:" + std::to_string(job), id, 1, "audio", "done");
}
// Done translate jobs of both rule targets for audio job `job`.
void translated(QueueCatalogue& c, int64_t id, int64_t job) {
  for (const char* target : {"en", "ko"}) {
    c.job(job * 10 + (target[0] == 'e' ? 1 : 2),
          "translate:" + std::to_string(id) + ":1:" + std::to_string(job) + ":" + target + ":r1",
          id, 1, "translate", "done");
  }
}

SubtitleSummary summary(QueueCatalogue& c, const requests::ScopeFilter& filter) {
  auto read = read_subtitle_summary(c.db, filter);
  EXPECT_TRUE(read) << (read ? "" : storage::to_string(read.error()));
  return read ? *read : SubtitleSummary{};
}

TEST(SubtitleSummary, Counts) {
  QueueCatalogue c;
  c.setting("translation.ready_rule", kRule);
  track(c, 1, 1);  // ready: all 3 lines count as done
  transcribed(c, 1, 100);
  translated(c, 1, 100);
  c.speech(1, 1, 1000, 3);
  track(c, 2, 1);  // transcribed, 2 of its 4 pairs translated
  transcribed(c, 2, 200);
  c.speech(2, 2, 2000, 2);
  exec_sql(c.db,
           "INSERT INTO transcript_translation VALUES(2000,'en','r1','a',1),"
           "(2000,'ko','sidecar','b',1),(2001,'en','r0','c',1)");
  track(c, 3, 0);  // unwanted and running: tracks and running only
  c.job(300, "audio:300", 3, 1, "audio", "running");
  c.speech(3, 3, 3000, 5);
  c.media(4, "image", 1, "100", "1");
  track(c, 5, 1, "2");  // another work
  const SubtitleSummary work{3, 1, 2, 1, 2, 8, 10};
  EXPECT_EQ(summary(c, {"m.work_id=?1", {1}, false}), work);
  EXPECT_EQ(
      json::to_json(work),
      R"({"tracks":3,"ready":1,"wanted":2,"running":1,"transcribed":2,"lines_done":8,"lines_total":10,)"
      R"("waiting_pack":0})");
  EXPECT_EQ(summary(c, {"1", {}, true}), (SubtitleSummary{4, 1, 3, 1, 2, 8, 10, 0}));
  EXPECT_EQ(summary(c, {"m.id=?1", {99}, false}), SubtitleSummary{});
  // One target: every span counts once.
  c.setting("translation.ready_rule", R"({"targets":["en"],"revision":"r1"})");
  EXPECT_EQ(summary(c, {"m.work_id=?1", {1}, false}), (SubtitleSummary{3, 1, 2, 1, 2, 4, 5}));
}

// A track whose audio job was set aside for want of a speech recogniser
// waits for the pack: counted apart, neither in progress nor transcribed,
// until a job of its revision is queued again (the pack came) or it is done.
TEST(SubtitleSummary, TracksSetAsideForTheSpeechPackWaitApart) {
  QueueCatalogue c;
  auto set_aside = [&](int64_t id, int64_t job, int revision = 1) {
    c.job(job, "audio:" + std::to_string(job), id, revision, "audio", "cancelled");
    exec_sql(c.db,
             "UPDATE job SET error_code='speech_model_missing' WHERE id=" + std::to_string(job));
  };
  track(c, 1, 1);  // waits for the pack
  set_aside(1, 100);
  track(c, 2, 1);  // set aside, then queued again once a recogniser came
  set_aside(2, 200);
  c.job(201, "audio:201", 2, 1, "audio", "queued");
  track(c, 3, 1);  // cancelled for another reason: still counted as to do
  c.job(300, "audio:300", 3, 1, "audio", "cancelled");
  exec_sql(c.db, "UPDATE job SET error_code='user_cancelled' WHERE id=300");
  track(c, 4, 1);  // set aside at an old revision only: to do
  set_aside(4, 400, 0);
  track(c, 5, 0);  // set aside but no longer wanted: not counted
  set_aside(5, 500);
  track(c, 6, 1);  // set aside, then transcribed from its subtitle file
  set_aside(6, 600);
  transcribed(c, 6, 601);

  const SubtitleSummary got = summary(c, {"m.work_id=?1", {1}, false});
  EXPECT_EQ(got.wanted, 5);
  EXPECT_EQ(got.ready, 1);
  EXPECT_EQ(got.running, 0);
  EXPECT_EQ(got.waiting_pack, 1);
  // In progress: wanted, neither ready nor waiting for the pack.
  EXPECT_EQ(got.wanted - got.ready - got.waiting_pack, 3);

  auto rows = read_track_subtitle_states(c.db, 1);
  ASSERT_TRUE(rows);
  EXPECT_EQ(track_states_json(*rows),
            R"([[1,"waiting_pack",null,null],[2,"queued",null,null],[3,"queued",null,null],)"
            R"([4,"queued",null,null],[5,"none",null,null],[6,"ready",null,null]])");
}

TEST(SubtitleSummary, CommandScopes) {
  testing::RequestFixture x;
  x.works(1, 2);
  x.items(1, 2, "1", "audio", 1, "100");
  x.items(3, 1, "2", "audio", 0);
  auto objects = std::make_shared<ManagedObjects>();
  manage_desktop_state(*objects, std::make_shared<DesktopState>(x.f.state));
  const auto& registry = commands::testing::family_registry<register_translation_commands>();
  auto tracks = [&](const std::string& scope) {
    const std::string answer = commands::testing::call_command(
        registry, objects, "subtitle_summary", json::parse("{\"scope\":" + scope + "}").value());
    if (answer.rfind("ok ", 0) != 0) return answer;
    auto view = json::parse(answer.substr(3)).value();
    int64_t n = 0;
    view.find("tracks")->get_i64(n);
    return std::to_string(n);
  };
  std::string many = "[";
  for (int i = 0; i < 501; ++i) many += (i ? ",1" : "1");
  many += "]";
  EXPECT_EQ(tracks(R"({"media_id":3,"work_ids":[]})"), "1");
  EXPECT_EQ(tracks(R"({"work_ids":[1,1,2]})"), "3");
  EXPECT_EQ(tracks("{}"), "3");
  EXPECT_EQ(tracks(R"({"work_ids":[]})"), "err INVALID_WORKS");
  EXPECT_EQ(tracks(R"({"work_ids":[1,0]})"), "err INVALID_WORKS");
  EXPECT_EQ(tracks("{\"work_ids\":" + many + "}"), "err INVALID_WORKS");
}

TEST(TrackSubtitleStates, StatesOfAWork) {
  QueueCatalogue c;
  c.setting("translation.ready_rule", kRule);
  track(c, 1, 1);  // transcribed and translated: ready
  transcribed(c, 1, 100);
  translated(c, 1, 100);
  track(c, 2, 0);  // running while unwanted: transcribing
  c.job(200, "audio:200", 2, 1, "audio", "running");
  track(c, 3, 1);  // a failed translate job of the rule: failed
  transcribed(c, 3, 300);
  c.job(301, "translate:3:1:300:en:r1", 3, 1, "translate", "failed",
        R"({"model_revision":"r1","target":"en"})");
  track(c, 4, 1);  // failed jobs that do not count: translating, 12 of 40
  transcribed(c, 4, 400);
  c.job(401, "translate:4:1:400:en:r0", 4, 1, "translate", "failed",
        R"({"model_revision":"r0","target":"en"})");
  c.job(402, "translate:4:1:400:fr:r1", 4, 1, "translate", "failed",
        R"({"model_revision":"r1","target":"fr"})");
  c.job(403, "translate:4:1:400:en:r1:partial:1", 4, 1, "translate", "blocked",
        R"({"model_revision":"r1","target":"en"})");
  c.job(404, "audio:404", 4, 1, "audio", "failed");  // beside a done one
  c.speech(4, 4, 4000, 20);
  for (int i = 0; i < 12; ++i) {
    exec_sql(c.db, "INSERT INTO transcript_translation VALUES(" + std::to_string(4000 + i) +
                       ",'en','r1','t',1)");
  }
  track(c, 5, 1);  // audio failed and never done: failed
  c.job(500, "audio:500", 5, 1, "audio", "blocked");
  track(c, 6, 0);  // unwanted: none
  track(c, 7, 1);  // transcribed, no speech: translating 0 of 0
  transcribed(c, 7, 700);
  track(c, 8, 1);  // waiting: queued
  track(c, 9, 1);  // a new job's first receipt takes "ready" away
  transcribed(c, 9, 900);
  translated(c, 9, 900);
  c.job(901, "audio:901", 9, 1, "audio", "queued");
  c.receipt(901, 1, 10);
  c.media(10, "audio", 1, "100", "1");  // not a track (role 'main')
  c.media(11, "audio", 1, "100", "2");
  exec_sql(c.db, "UPDATE media_item SET role='track' WHERE id=11");

  auto rows = read_track_subtitle_states(c.db, 1);
  ASSERT_TRUE(rows);
  EXPECT_EQ(track_states_json(*rows),
            R"([[1,"ready",null,null],[2,"transcribing",null,null],[3,"failed",null,null],)"
            R"([4,"translating",12,40],[5,"failed",null,null],[6,"none",null,null],)"
            R"([7,"translating",0,0],[8,"queued",null,null],[9,"translating",0,0]])");

  // Without a ready rule a finished transcription alone is ready.
  exec_sql(c.db, "DELETE FROM app_setting");
  rows = read_track_subtitle_states(c.db, 1);
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[3], (requests::TrackStateRow{4, "ready", std::nullopt, std::nullopt}));
  EXPECT_EQ((*rows)[8].state, "translating");  // the receipt still supersedes
  EXPECT_EQ(track_states_json(read_track_subtitle_states(c.db, 3).value()), "[]");
  EXPECT_EQ(track_states_json(read_track_subtitle_states(c.db, 77).value()), "[]");
}

TEST(TrackSubtitleStates, Command) {
  testing::RequestFixture x;
  x.works(1, 1);
  x.items(1, 1, "1", "audio", 1, "100");
  x.exec("UPDATE media_item SET role='track'");
  auto objects = std::make_shared<ManagedObjects>();
  manage_desktop_state(*objects, std::make_shared<DesktopState>(x.f.state));
  const auto& registry = commands::testing::family_registry<register_translation_commands>();
  auto call = [&](const char* args) {
    return commands::testing::call_command(registry, objects, "track_subtitle_states",
                                           json::parse(args).value());
  };
  EXPECT_EQ(call(R"({"workId":1})"), R"(ok [[1,"queued",null,null]])");
  EXPECT_EQ(call("{}").rfind("err invalid args", 0), 0u);
}

}  // namespace
}  // namespace corvale::commands::translation
