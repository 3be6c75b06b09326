// The subtitle queue view: the running entries, the focus queue's order and
// groups, and the library rest.
#include "translation/requests/queue_view.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "queue_fixture.h"
#include "storage/statement.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;
namespace {

using requests::focus_queue_sql;
using requests::queue_order_sql;
using requests::QueueViewInput;
using requests::read_queue_view;
using requests::SubtitleQueueView;
using requests::transcription_percent;
using testing::exec_sql;
using testing::QueueCatalogue;

constexpr int64_t kNow = 10'000;

// A waiting track: requested, with a present primary file of its own id.
void track(QueueCatalogue& c, int64_t id, const std::string& work, int wanted,
           const std::string& ms, const std::string& disc = "NULL",
           const std::string& number = "NULL") {
  c.media(id, "audio", wanted, ms, work);
  exec_sql(c.db, "UPDATE media_item SET title='track " + std::to_string(id) +
                     "',disc_number=" + disc + ",track_number=" + number +
                     " WHERE id=" + std::to_string(id));
  c.file(id, id);
}

SubtitleQueueView read(QueueCatalogue& c, int64_t focus = 0, uint32_t limit = 5,
                       bool foreground = false) {
  auto view = read_queue_view(c.db, QueueViewInput{kNow, focus, limit, foreground});
  EXPECT_TRUE(view) << (view ? "" : storage::to_string(view.error()));
  return view ? *view : SubtitleQueueView{};
}

std::vector<int64_t> firsts(const SubtitleQueueView& view) {
  std::vector<int64_t> out;
  for (const auto& e : view.next) out.push_back(e.media_id);
  return out;
}

TEST(QueueView, TranscriptionPercent) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(transcription_percent(std::nullopt, 5), std::nullopt);
  EXPECT_EQ(transcription_percent(0, 5), std::nullopt);
  EXPECT_EQ(transcription_percent(1000, std::nullopt), 0);
  EXPECT_EQ(transcription_percent(1000, 500), 50);
  EXPECT_EQ(transcription_percent(1000, 1000), 99);
  EXPECT_EQ(transcription_percent(1000, 4000), 99);
  EXPECT_EQ(transcription_percent(kMax, kMax), 1);  // the product does not fit
}

TEST(QueueView, EmptyCatalogue) {
  QueueCatalogue c;
  EXPECT_EQ(json::to_json(read(c)),
            R"({"now":[],"next":[],"waiting_works":0,"library_rest":0,"library_works":0,"paused":false,"waiting_for":null})");
  for (const char* value : {"true", "1"}) {
    c.setting("subtitles.paused", value);
    EXPECT_TRUE(read(c).paused) << value;
  }
  c.setting("subtitles.paused", "false");
  EXPECT_FALSE(read(c).paused);
}

TEST(QueueView, RunningEntries) {
  QueueCatalogue c;
  exec_sql(c.db, "INSERT INTO work(id,title,rj_code) VALUES(1,'Work one','RJ01000000')");
  track(c, 1, "1", 1, "100", "1", "3");
  track(c, 2, "NULL", 1, "100");
  exec_sql(c.db, "UPDATE file_entry SET duration_ms=2000 WHERE id=1");
  c.job(10, "audio:old", 1, 1, "audio", "running");  // its lease lapsed
  c.job(11, "audio:new", 1, 1, "audio", "running");
  c.job(20, "translate:x", 2, 1, "translate", "running");
  exec_sql(c.db, "UPDATE job SET lease_until_ms=" + std::to_string(kNow + 1) +
                     ",progress_done=12,progress_total=40 WHERE id IN (11,20)");
  c.receipt(11, 1, 500);
  c.receipt(11, 2, 700);
  const auto view = read(c);
  ASSERT_EQ(view.now.size(), 2u);
  EXPECT_EQ(json::to_json(view.now[0]),
            R"({"stage":"transcribe","work_id":1,"media_id":1,"title":"Work one","rj_code":"RJ01000000","track":"track 1","track_number":3,"disc_number":1,"percent":35,"done":null,"total":null})");
  EXPECT_EQ(json::to_json(view.now[1]),
            R"({"stage":"translate","work_id":null,"media_id":2,"title":"track 2","rj_code":null,"track":"track 2","track_number":null,"disc_number":null,"percent":null,"done":12,"total":40})");

  // No receipt yet gives 0, no duration null; an expired lease shows nothing.
  exec_sql(c.db, "DELETE FROM audio_chunk_receipt");
  EXPECT_EQ(read(c).now[0].percent, 0);
  exec_sql(c.db, "UPDATE file_entry SET duration_ms=NULL WHERE id=1");
  EXPECT_EQ(read(c).now[0].percent, std::nullopt);
  exec_sql(c.db, "UPDATE job SET lease_until_ms=" + std::to_string(kNow));
  EXPECT_TRUE(read(c).now.empty());
}

TEST(QueueView, FocusQueueOrderAndGroups) {
  QueueCatalogue c;
  exec_sql(c.db, "INSERT INTO work(id,title,rj_code) VALUES(1,'One','RJ01000001'),(2,'Two',NULL)");
  c.setting("subtitles.bulk_ms", "900");
  track(c, 11, "1", 1, "900", "1", "1");
  track(c, 12, "1", 2, "900", "1", "2");  // the focus, mid-work
  track(c, 13, "1", 1, "900", "1", "3");
  track(c, 21, "2", 1, "50");              // explicit
  track(c, 22, "2", 1, "900");             // bulk: a listed work does not take it in
  track(c, 5, "NULL", 1, "60");            // loose, explicit: its own group
  exec_sql(c.db, "INSERT INTO work(id,title) VALUES(5,'Five')");
  track(c, 51, "5", 1, "70");              // work 5 never merges with loose track 5
  track(c, 31, "NULL", 1, "900");          // bulk: library rest
  track(c, 32, "NULL", 1, "900");
  exec_sql(c.db, "INSERT INTO work(id,title) VALUES(3,'Three')");
  track(c, 41, "3", 1, "900");
  track(c, 42, "3", 1, "900");

  auto view = read(c, 12);
  EXPECT_EQ(firsts(view), (std::vector<int64_t>{12, 21, 5, 51}));
  EXPECT_EQ(view.waiting_works, 4);
  EXPECT_EQ(view.next[0].tracks, 3);
  EXPECT_EQ(view.next[0].title, "One");
  EXPECT_EQ(view.next[0].total_tracks, 3);
  EXPECT_FALSE(view.next[0].explicit_request);
  EXPECT_FALSE(view.next[0].playing);  // no foreground hold
  EXPECT_EQ(view.next[1].tracks, 1);
  EXPECT_TRUE(view.next[1].explicit_request);
  EXPECT_EQ(json::to_json(view.next[2]),
            R"({"position":3,"work_id":null,"media_id":5,"title":"track 5","rj_code":null,"cover_id":null,"tracks":1,"playing":false,"explicit":true,"total_tracks":1,"transcribed_tracks":0,"translated_tracks":0})");
  EXPECT_EQ(view.next[3].work_id, 5);
  EXPECT_EQ(view.library_rest, 5);
  EXPECT_EQ(view.library_works, 4);  // two loose tracks, works 2 and 3

  // Within the focus work: the focus, the later tracks, then the earlier.
  auto order = [&c](int64_t focus) {
    auto st = storage::Statement::prepare(
                  c.db, "SELECT m.id FROM media_item m LEFT JOIN media_item fm ON fm.id=?1 WHERE " +
                            focus_queue_sql() + " AND m.work_id=1 ORDER BY " + queue_order_sql())
                  .value();
    st.bind(1, focus);
    std::vector<int64_t> ids;
    while (st.step().value()) ids.push_back(st.integer(0).value());
    return ids;
  };
  EXPECT_EQ(order(12), (std::vector<int64_t>{12, 13, 11}));

  // With a foreground hold the focus work plays; a loose focus track too.
  view = read(c, 12, 5, true);
  EXPECT_TRUE(view.next[0].playing);
  EXPECT_FALSE(view.next[1].playing);
  EXPECT_TRUE(read(c, 5, 5, true).next[0].playing);

  // No focus: only explicit requests and the focus row; the lowered focus
  // waits in the bulk request like the rest of its work.
  exec_sql(c.db, "UPDATE media_item SET subtitle_wanted=1 WHERE id=12");
  view = read(c, 0);
  EXPECT_EQ(firsts(view), (std::vector<int64_t>{21, 5, 51}));
  EXPECT_EQ(view.library_rest, 8);

  // Limits: 0 lists nothing but counts every group.
  view = read(c, 0, 0);
  EXPECT_TRUE(view.next.empty());
  EXPECT_EQ(view.waiting_works, 3);
}

TEST(QueueView, BulkOnlyQueue) {
  QueueCatalogue c;
  c.setting("subtitles.bulk_ms", "900");
  exec_sql(c.db, "INSERT INTO work(id,title) VALUES(1,'One'),(2,'Two')");
  track(c, 1, "1", 1, "900");
  track(c, 2, "1", 1, "900");
  track(c, 3, "2", 1, "900");
  track(c, 4, "NULL", 1, "900");
  track(c, 5, "NULL", 1, "900");
  // Not waiting without a present primary file.
  exec_sql(c.db, "UPDATE file_entry SET state='missing' WHERE id=5");
  const auto view = read(c);
  EXPECT_TRUE(view.next.empty());
  EXPECT_EQ(view.waiting_works, 0);
  EXPECT_EQ(view.library_rest, 4);
  EXPECT_EQ(view.library_works, 3);
}

}  // namespace
}  // namespace corvale::commands::translation
