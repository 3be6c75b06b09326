// reorder_subtitle_queue: the plan (new times and the new head), the
// chunked writes with their time limit, the focus rule and the command.
#include "translation/requests/reorder_pass.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "commands/desktop_state.h"
#include "commands/translation/translation_commands.h"
#include "request_fixture.h"
#include "support/ticking_clock.h"
#include "translation/requests/reorder_queue.h"

namespace corvale::commands::translation {
namespace {

using testing::RequestFixture;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

struct ReorderFixture : RequestFixture {
  std::shared_ptr<std::atomic<int>> writes = std::make_shared<std::atomic<int>>(0);
  int64_t root = commands::testing::insert_root(f.storage, "/lib");

  // `count` waiting tracks of `work` from id `first`, each with a file.
  void tracks(int64_t first, int64_t count, int64_t work, int wanted, const std::string& ms) {
    items(first, count, std::to_string(work), "audio", wanted, ms);
    exec("INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
         "mtime_ns) SELECT id," +
         std::to_string(root) +
         ",CAST(id AS BLOB),CAST('k'||id AS BLOB),'f',1,1 FROM media_item WHERE id BETWEEN " +
         std::to_string(first) + " AND " + std::to_string(first + count - 1));
  }
  SubtitleSteps counted() {
    SubtitleSteps s = steps();
    s.observe_request_write = [w = writes](std::chrono::nanoseconds) { ++*w; };
    return s;
  }
  std::string reorder(std::vector<int64_t> ids, SubtitleSteps s) {
    auto done = testing::as_command(commands::testing::await_value(
        requests::reorder_subtitle_queue(f.storage, std::move(ids), s)));
    return done ? "null" : done.error().text();
  }
  std::string reorder(std::vector<int64_t> ids) { return reorder(std::move(ids), counted()); }
  requests::ReorderPlan plan(std::vector<int64_t> ids, int64_t focus = 0) {
    auto made = commands::testing::await_value(
        requests::reorder_queue_db(f.storage, std::move(ids), focus));
    EXPECT_TRUE(made);
    return made ? *made : requests::ReorderPlan{};
  }
  int64_t times(int64_t work, int64_t ms) {
    return q("SELECT count(*) FROM media_item WHERE work_id=" + std::to_string(work) +
             " AND subtitle_wanted_ms=" + std::to_string(ms));
  }
  // A done audio job: the track is finished (no ready rule).
  void finished(int64_t media_id) {
    exec("INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) SELECT 'audio:'||id,"
         "id,1,'audio','done' FROM file_entry WHERE media_id=" +
         std::to_string(media_id));
  }
};

TEST(ReorderQueue, Plans) {
  ReorderFixture x;
  x.works(1, 9);
  x.tracks(10, 2, 1, 1, "100");  // A
  x.tracks(20, 2, 2, 1, "100");  // B
  x.tracks(30, 1, 3, 1, "300");  // C
  x.tracks(31, 1, 3, 1, "350");
  EXPECT_EQ(x.plan({3, 1, 2}).pairs,
            (std::vector<requests::RequestPair>{{3, 100}, {1, 101}, {2, 300}}));
  // A new time equal to the bulk stamp is raised by one.
  x.setting("subtitles.bulk_ms", "101");
  EXPECT_EQ(x.plan({3, 1, 2}).pairs,
            (std::vector<requests::RequestPair>{{3, 100}, {1, 102}, {2, 300}}));
  // Bulk, finished and failed tracks and tracks without a time give no pair.
  x.tracks(40, 1, 4, 1, "101");  // bulk
  x.tracks(50, 1, 5, 1, "50");
  x.finished(50);
  x.tracks(60, 1, 6, 1, "60");
  x.exec("INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) SELECT 'audio:'||id,"
         "id,1,'audio','failed' FROM file_entry WHERE media_id=60");
  x.tracks(70, 1, 7, 1, "NULL");
  EXPECT_EQ(x.plan({4, 5, 6, 7}), requests::ReorderPlan{});
  // The largest time does not overflow.
  x.tracks(80, 1, 8, 1, std::to_string(kMax));
  x.tracks(90, 1, 9, 1, std::to_string(kMax));
  EXPECT_EQ(x.plan({9, 8}).pairs, (std::vector<requests::RequestPair>{{9, kMax}, {8, kMax}}));
}

TEST(ReorderQueue, WritesExchangeTheTimes) {
  ReorderFixture x;
  x.works(1, 3);
  x.setting("subtitles.bulk_ms", "900");
  x.tracks(10, 2, 1, 1, "100");
  x.tracks(12, 1, 1, 1, "NULL");  // no time: takes the work's new one
  x.tracks(13, 1, 1, 1, "900");   // bulk: keeps its time
  x.tracks(14, 1, 1, 1, "150");   // finished: keeps its time
  x.finished(14);
  x.tracks(20, 1, 2, 1, "200");
  x.tracks(21, 1, 2, 1, "250");
  x.tracks(30, 1, 3, 1, "50");  // not listed
  EXPECT_EQ(x.reorder({2, 1}), "null");
  EXPECT_EQ(x.times(2, 100), 2);
  EXPECT_EQ(x.times(1, 200), 3);
  EXPECT_EQ(x.request(13), "1:900");
  EXPECT_EQ(x.request(14), "1:150");
  EXPECT_EQ(x.request(30), "1:50");
  // Work 1 held the head and moved back: work 2 takes the focus.
  EXPECT_EQ(x.rec->take(),
            (std::vector<std::string>{"focus 20", "playing 0", "prioritize 20", "enqueue d1",
                                      "flag", "wake translation", "wake media",
                                      "wake translation"}));
  // One listed work keeps its oldest time; its other tracks join it.
  x.exec("UPDATE media_item SET subtitle_wanted_ms=400 WHERE id=21");
  EXPECT_EQ(x.reorder({2}), "null");
  EXPECT_EQ(x.times(2, 100), 2);

  // No pair: nothing written, nothing woken.
  x.rec->take();
  *x.writes = 0;
  EXPECT_EQ(x.reorder({3, 99}), "null");  // one pair still moves
  EXPECT_EQ(*x.writes, 1);
  x.rec->take();
  *x.writes = 0;
  EXPECT_EQ(x.reorder({99}), "null");
  EXPECT_EQ(*x.writes, 0);
  EXPECT_TRUE(x.rec->take().empty());

  std::vector<int64_t> many(501, 1);
  for (const auto& bad : {std::vector<int64_t>{}, many, std::vector<int64_t>{1, 0}}) {
    EXPECT_EQ(x.reorder(bad), "INVALID_WORKS");
  }
  EXPECT_TRUE(x.rec->take().empty());
}

TEST(ReorderQueue, LargeWorkAndTheTimeLimit) {
  ReorderFixture x;
  x.works(1, 3);
  x.tracks(1, 600, 1, 1, "500");
  x.tracks(1000, 1, 2, 1, "100");
  x.tracks(2000, 1, 3, 1, "200");
  EXPECT_EQ(x.reorder({1, 2}), "null");  // 1 takes 100: 500 and 100 rows
  EXPECT_EQ(x.times(1, 100), 600);
  EXPECT_EQ(*x.writes, 2);

  // The write body stops before the second pair once 25 ms have passed.
  corvale::testing::TickingClock clock(std::chrono::milliseconds(20));
  auto raw = [&](std::vector<requests::RequestPair> pairs) {
    return storage::write_transaction(x.f.storage,
                                      [&](sqlite3* db) {
                                        return requests::write_queue_times(
                                            db, pairs, clock, std::chrono::milliseconds(25));
                                      })
        .wait();
  };
  auto first = raw({{2, 7}, {3, 8}});
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (requests::SliceWrite{1, true, 1}));
  EXPECT_EQ(x.request(2000), "1:200");
  // The command runs the chunk again until every pair is written.
  auto slow = x.counted();
  slow.clock = std::make_shared<corvale::testing::TickingClock>(std::chrono::milliseconds(20));
  *x.writes = 0;
  EXPECT_EQ(x.reorder({3, 2, 1}, slow), "null");
  EXPECT_EQ(x.request(2000), "2:7");  // work 3 took the head and the focus
  EXPECT_EQ(x.request(1000), "1:100");
  EXPECT_EQ(x.times(1, 200), 600);
  EXPECT_EQ(*x.writes, 4);  // one pair a write, the large work twice
}

TEST(ReorderQueue, HeadRule) {
  ReorderFixture x;
  x.works(1, 3);
  x.tracks(10, 2, 1, 1, "100");  // the head
  x.tracks(20, 2, 2, 1, "200");
  x.tracks(30, 2, 3, 1, "300");
  EXPECT_EQ(x.plan({2, 1}).new_head, 2);
  EXPECT_EQ(x.plan({1, 2}).new_head, std::nullopt);
  EXPECT_EQ(x.plan({3, 2}).new_head, std::nullopt);  // the head is not listed
  // The focus makes its work the head.
  EXPECT_EQ(x.plan({2, 3}, 30).new_head, 2);

  x.shell->foreground = true;
  EXPECT_EQ(x.reorder({2, 1}), "null");
  EXPECT_EQ(x.rec->take().front(), "flag");  // no focus while playing
  x.shell->foreground = false;
  EXPECT_EQ(x.reorder({3, 2}), "null");  // work 2 holds the head now
  EXPECT_EQ(x.rec->take(),
            (std::vector<std::string>{"focus 30", "playing 0", "prioritize 30", "enqueue d1",
                                      "flag", "wake translation", "wake media",
                                      "wake translation"}));
  EXPECT_EQ(x.q("SELECT subtitle_wanted FROM media_item WHERE id=30"), 2);
  // Moving works that do not hold the head leaves the focus alone.
  EXPECT_EQ(x.reorder({2, 1}), "null");
  EXPECT_EQ(x.rec->take().front(), "flag");
}

TEST(ReorderQueue, CommandThroughTheDispatcher) {
  ReorderFixture x;
  x.works(1, 2);
  x.tracks(10, 1, 1, 1, "100");
  x.tracks(20, 1, 2, 1, "200");
  auto objects = std::make_shared<ManagedObjects>();
  manage_desktop_state(*objects, std::make_shared<DesktopState>(x.f.state));
  objects->manage(std::make_shared<SubtitleSteps>(x.steps()));
  const auto& registry = commands::testing::family_registry<register_translation_commands>();
  auto call = [&](const char* args) {
    return commands::testing::call_command(registry, objects, "reorder_subtitle_queue",
                                           json::parse(args).value());
  };
  // A work listed twice counts at its first place.
  EXPECT_EQ(call(R"({"workIds":[2,1,2]})"), "ok null");
  EXPECT_EQ(x.request(20), "2:100");
  EXPECT_EQ(x.request(10), "1:200");
  EXPECT_EQ(call(R"({"workIds":[]})"), "err INVALID_WORKS");
  EXPECT_EQ(call("{}").rfind("err invalid args", 0), 0u);
}

}  // namespace
}  // namespace corvale::commands::translation
