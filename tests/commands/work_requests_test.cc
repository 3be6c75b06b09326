/*
 * Exercises requests::request_works, which turns a list of work ids into wanted flags and queue
 * times on media items and then runs follow-up steps. A test seeds works and items, calls the
 * function with one flag for front or back placement and one that withdraws other requests, and
 * reads rows back as "wanted:time" through x.request. Wanted is 0 for no request, 1 for a request
 * and 2 for the focus. The recorder x.rec logs the follow-up calls in order, and take() empties
 * it.
 */
#include "translation/requests/work_request_pass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <vector>

#include "queue_fixture.h"
#include "request_fixture.h"
#include "translation/requests/work_requests.h"

namespace corvale::commands::translation {
namespace {

using testing::JumpClock;
using testing::RequestFixture;

// Fixed wall time in milliseconds. Back requests are stamped from it, so the expected times below
// are exact numbers.
constexpr int64_t kNow = 1'000'000;

TEST(WorkRequests, OrderPlacementAndCounts) {
  RequestFixture x;
  x.works(1, 20);
  x.items(1, 1, "3");
  x.items(2, 1, "9");
  x.f.clock->set_ms(kNow);
  auto run = [&](std::vector<int64_t> ids, bool front, bool only = false) {
    return testing::as_command(commands::testing::await_value(
        requests::request_works(x.f.storage, ids, front, only, x.steps())));
  };
  // Work 3 is listed twice but counted and stamped once. Back times are the clock's time plus the
  // position among the distinct ids: work 3 gets 1000000 and work 9 gets 1000001, which keeps the
  // listed order.
  EXPECT_EQ(run({3, 9, 3}, false).value(), 2u);
  EXPECT_EQ(x.request(1), "1:" + std::to_string(kNow));
  EXPECT_EQ(x.request(2), "1:" + std::to_string(kNow + 1));

  // Front twice: each later front request goes first.
  x.items(3, 1, "4");
  x.items(4, 1, "5");
  x.items(5, 1, "6");
  // Front times are negative, so they sort ahead of clock times. With no earlier front request,
  // three works get -3, -2 and -1, the first listed being the lowest.
  EXPECT_EQ(run({4, 5, 6}, true).value(), 3u);
  EXPECT_EQ(x.request(3), "1:-3");  // no present file: nothing to focus
  EXPECT_EQ(x.request(4), "1:-2");
  EXPECT_EQ(x.request(5), "1:-1");
  // With a present file the first listed work's track becomes the focus.
  const int64_t root = commands::testing::insert_root(x.f.storage, "/lib");
  commands::testing::insert_file(x.f.storage, root, 1, "a.mp3");
  // Drops what the two requests above logged, because the comparison after the next call is exact.
  x.rec->take();
  // The lowest stored time is now -3, so a block of two starts at -5: work 3 gets -5 and work 9
  // gets -4. Their earlier back times are replaced, and items that already had a request still
  // count.
  EXPECT_EQ(run({3, 9}, true).value(), 2u);
  EXPECT_EQ(x.rec->take(),
            (std::vector<std::string>{"audio sync", "translation sync", "focus 1", "playing 0",
                                      "prioritize 1", "enqueue d1", "flag", "wake translation",
                                      "wake media", "wake translation"}));
  EXPECT_EQ(x.request(1), "2:-5");
  EXPECT_EQ(x.request(2), "1:-4");
  EXPECT_EQ(x.request(3), "1:-3");

  // 1,200 audio items of one work: three runs of its slice; no audio or
  // video: 0.
  x.items(100, 1200, "7");
  x.items(2000, 3, "8", "image");
  int writes = 0;
  auto steps = x.steps();
  steps.observe_request_write = [&writes](std::chrono::nanoseconds) { ++writes; };
  auto big = testing::as_command(commands::testing::await_value(
      requests::request_works(x.f.storage, {7}, false, false, steps)));
  // The result counts items, not works: one listed work gives 1200.
  EXPECT_EQ(big.value(), 1200u);
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(run({8}, false).value(), 0u);
  EXPECT_EQ(x.q("SELECT count(*) FROM media_item WHERE work_id=8 AND subtitle_wanted>0"), 0);

  // Rejected lists: an empty one, one holding id 0, and 501 copies of id 1. The last shows that
  // length is judged before duplicates are folded, since a single distinct id would pass.
  for (auto bad : {std::vector<int64_t>{}, std::vector<int64_t>{0}, std::vector<int64_t>(501, 1)}) {
    EXPECT_EQ(run(bad, false).error().text(), "INVALID_WORKS");
  }
}

TEST(WorkRequests, FrontAndBackOverBulkExplicitAndFocus) {
  RequestFixture x;
  x.works(1, 2);
  x.f.clock->set_ms(kNow);
  // An item whose request time equals this setting is a bulk request, so below 777 marks bulk
  // while 300 and 400 mark explicit requests.
  x.setting("subtitles.bulk_ms", "777");
  // Work 1 (front) and work 2 (back): a bulk item, an explicit one, the
  // focus and an unrequested one each.
  for (int64_t w = 1; w <= 2; ++w) {
    const std::string work = std::to_string(w);
    const int64_t base = w * 10;
    x.items(base + 1, 1, work, "audio", 1, "777");
    x.items(base + 2, 1, work, "audio", 1, "300");
    x.items(base + 3, 1, work, "video", 2, "400");
    x.items(base + 4, 1, work, "audio", 0, "NULL");
  }
  x.shell->foreground = true;  // the focus is not moved by the front request
  auto front = testing::as_command(commands::testing::await_value(
      requests::request_works(x.f.storage, {1}, true, false, x.steps())));
  // A front request restamps all four items whatever their earlier state. The time belongs to the
  // work, so they share -1 instead of counting down per item.
  EXPECT_EQ(front.value(), 4u);
  EXPECT_EQ(x.request(11), "1:-1");
  EXPECT_EQ(x.request(12), "1:-1");
  EXPECT_EQ(x.request(13), "2:-1");  // the other focus row stays too: no focus pick
  EXPECT_EQ(x.request(14), "1:-1");
  EXPECT_EQ(x.request(23), "2:400");
  auto back = testing::as_command(commands::testing::await_value(
      requests::request_works(x.f.storage, {2}, false, false, x.steps())));
  // A back request leaves the explicit item and the focus alone. The other two take the work's
  // oldest explicit time, min(300, 400) = 300, and not the clock's, so the work does not lose its
  // place in the queue.
  EXPECT_EQ(back.value(), 2u);        // the bulk and the unrequested item
  EXPECT_EQ(x.request(21), "1:300");  // the work keeps its oldest explicit time
  EXPECT_EQ(x.request(22), "1:300");
  EXPECT_EQ(x.request(23), "2:400");
  EXPECT_EQ(x.request(24), "1:300");
  for (const auto& call : x.rec->take()) EXPECT_NE(call.rfind("focus ", 0), 0u) << call;
}

TEST(WorkRequests, OnlyWithdrawsOtherRequests) {
  RequestFixture x;
  x.works(1, 3);
  x.f.clock->set_ms(kNow);
  x.setting("subtitles.bulk_ms", "777");
  x.setting("translation.ready_rule", R"({"targets":[],"revision":"r"})");
  x.items(1, 1, "1");                        // the listed work
  x.items(2, 1, "2", "audio", 1, "500");     // another work: withdrawn
  x.items(3, 1, "NULL", "audio", 1, "777");  // no work: withdrawn
  x.items(4, 1, "2", "audio", 1, "600");     // ready: kept
  x.items(5, 1, "3", "audio", 1, "650");     // the playing item: kept
  x.items(6, 1, "3", "audio", 2, "660");     // the focus: withdrawn
  const int64_t root = commands::testing::insert_root(x.f.storage, "/lib");
  const int64_t file = commands::testing::insert_file(x.f.storage, root, 4, "a.mp3");
  // Gives the file the revision that the job below names as input_revision, so the finished audio
  // job describes the file's current state and item 4 counts as ready.
  x.exec("UPDATE file_entry SET revision=1 WHERE id=" + std::to_string(file));
  x.exec(
      "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) "
      "VALUES('audio:x'," +
      std::to_string(file) + ",1,'audio','done','{}')");
  x.shell->playing = 5;
  x.shell->focus = 6;
  auto done = testing::as_command(commands::testing::await_value(
      requests::request_works(x.f.storage, {1}, false, true, x.steps())));
  EXPECT_EQ(done.value(), 1u);  // withdrawals are not counted
  // A withdrawal sets wanted to 0 and leaves the time in place: 1:500 becomes 0:500.
  EXPECT_EQ(x.request(2), "0:500");
  EXPECT_EQ(x.request(3), "0:777");
  EXPECT_EQ(x.request(4), "1:600");
  EXPECT_EQ(x.request(5), "1:650");
  EXPECT_EQ(x.request(6), "0:660");
  // Withdrawing the focus item also clears the shell's focus, logged as "focus 0" ahead of the
  // syncs.
  EXPECT_EQ(x.shell->focus.load(), 0);
  EXPECT_EQ(x.q("SELECT count(*) FROM app_setting WHERE key='subtitles.bulk_ms'"), 0);
  EXPECT_EQ(x.rec->take(), (std::vector<std::string>{"focus 0", "audio sync", "translation sync",
                                                     "enqueue d1", "flag", "wake translation",
                                                     "wake media", "wake translation"}));

  // Under a foreground hold the focus item is the one kept.
  x.items(7, 1, "2", "audio", 1, "900");
  x.items(8, 1, "3", "audio", 2, "910");
  x.shell->foreground = true;
  x.shell->focus = 8;
  x.digest.reset();  // and without a digest nothing is enqueued
  // Front placement would normally pick a focus, but the foreground hold leaves it on item 8, so
  // no focus, playing or prioritize call is logged.
  ASSERT_TRUE(testing::as_command(commands::testing::await_value(
      requests::request_works(x.f.storage, {1}, true, true, x.steps()))));
  EXPECT_EQ(x.request(7), "0:900");
  EXPECT_EQ(x.request(8), "2:910");
  EXPECT_EQ(x.shell->focus.load(), 8);
  EXPECT_EQ(x.rec->take(),
            (std::vector<std::string>{"audio sync", "translation sync", "flag", "wake translation",
                                      "wake media", "wake translation"}));
}

TEST(WorkRequests, AFailedFocusEndsTheCallAfterTheSyncs) {
  RequestFixture x;
  x.works(1, 1);
  x.items(1, 1, "1");
  const int64_t root = commands::testing::insert_root(x.f.storage, "/lib");
  commands::testing::insert_file(x.f.storage, root, 1, "a.mp3");
  // Aborts only updates that make a row the focus. Writing the request itself sets wanted to 1 and
  // passes, so the failure lands between the syncs and the enqueue.
  x.exec(
      "CREATE TRIGGER fail_focus BEFORE UPDATE ON media_item WHEN NEW.subtitle_wanted=2 "
      "BEGIN SELECT RAISE(ABORT,'no focus'); END");
  auto done = testing::as_command(commands::testing::await_value(
      requests::request_works(x.f.storage, {1}, true, false, x.steps())));
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().text().find("no focus"), std::string::npos) << done.error().text();
  EXPECT_EQ(x.request(1), "1:-1");  // the request itself stays
  EXPECT_EQ(x.rec->take(), (std::vector<std::string>{"audio sync", "translation sync"}));
}

TEST(WorkRequests, ClockCutsASliceAndTheRestFollows) {
  RequestFixture x;
  x.works(1, 3);
  x.items(1, 3, "NULL");
  // Gives each item a work of its own, so the number of works written equals the number of items.
  x.exec("UPDATE media_item SET work_id=id");
  int writes = 0;
  auto steps = x.steps();
  steps.clock = std::make_shared<JumpClock>(3, std::chrono::milliseconds(26));
  steps.observe_request_write = [&writes](std::chrono::nanoseconds) { ++writes; };
  auto done = testing::as_command(commands::testing::await_value(
      requests::request_works(x.f.storage, {1, 2, 3}, false, false, steps)));
  EXPECT_EQ(done.value(), 3u);
  // Three works fit one slice by number, as the 70-work test below shows, so the second write
  // comes from the clock ending the first slice early. The count of 3 still covers both.
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(x.q("SELECT count(*) FROM media_item WHERE subtitle_wanted=1"), 3);
}

TEST(WorkRequests, AFailedThirdSliceKeepsTheFirstTwo) {
  RequestFixture x;
  x.works(1, 70);
  x.items(1, 70, "NULL");
  x.exec("UPDATE media_item SET work_id=id");
  x.exec(
      "CREATE TRIGGER fail_work_65 BEFORE UPDATE ON media_item WHEN NEW.work_id=65 "
      "BEGIN SELECT RAISE(ABORT,'injected failure'); END");
  std::vector<int64_t> ids;
  for (int64_t w = 1; w <= 70; ++w) ids.push_back(w);
  auto done = testing::as_command(commands::testing::await_value(
      requests::request_works(x.f.storage, ids, false, false, x.steps())));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().code, commands::codes::STORAGE_ERROR);
  EXPECT_EQ(done.error().text().rfind("STORAGE_ERROR: ", 0), 0u) << done.error().text();
  EXPECT_NE(done.error().text().find("injected failure"), std::string::npos) << done.error().text();
  // Two slices of 32 works were stored before work 65, the first of the third slice, failed.
  // Slices commit separately, so the error undoes just its own.
  EXPECT_EQ(x.q("SELECT count(*) FROM media_item WHERE subtitle_wanted=1"), 64);
  EXPECT_TRUE(x.rec->take().empty());  // no sync, enqueue or wake
}

}  // namespace
}  // namespace corvale::commands::translation
