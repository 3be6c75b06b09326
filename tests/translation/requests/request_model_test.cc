// The request model's condition and reads, and the queue's row readers and
// work details, over the small in-memory catalogue.
#include "translation/requests/request_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "queue_fixture.h"
#include "storage/statement.h"
#include "translation/requests/queue_rows.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;
namespace {

using corvale::testing::exec_sql;
using testing::QueueCatalogue;

TEST(RequestModel, ExplicitConditionIsTheJobQueuesText) {
  // The coalesce turns a NULL comparison into 1, so a request without a time, or a catalogue
  // without a bulk stamp, counts as explicit.
  EXPECT_EQ(requests::explicit_request_sql,
            "(m.subtitle_wanted>0 AND coalesce(m.subtitle_wanted_ms<>(SELECT CAST(value_json AS "
            "INTEGER) FROM app_setting WHERE key='subtitles.bulk_ms'),1))");
  // Comparing the data pointers asks for more than equal text: both names must refer to the same
  // characters in memory, so a separate copy that could drift apart does not pass.
  EXPECT_EQ(requests::explicit_request_sql.data(),
            ::corvale::translation::stage::explicit_request_condition.data());
}

TEST(RequestModel, ExplicitAgainstTheBulkStamp) {
  QueueCatalogue c;
  c.media(1, "audio", 1, "500");
  c.media(2, "audio", 1, "NULL");
  c.media(3, "audio", 1, "700");
  c.media(4, "audio", 0, "800");
  // The condition names its row m, so the inner query must use that alias. Sorting there gives
  // group_concat the ids in order.
  const std::string sql = "SELECT group_concat(id) FROM (SELECT m.id FROM media_item m WHERE " +
                          std::string(requests::explicit_request_sql) + " ORDER BY m.id)";
  auto explicit_ids = [&] {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c.db, sql.c_str(), -1, &st, nullptr);
    sqlite3_step(st);
    // The text is copied into a string before the finalize, which frees SQLite's buffer.
    std::string ids = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return ids;
  };
  EXPECT_EQ(explicit_ids(), "1,2,3");  // no stamp: every request
  // The stamp now equals the time of item 3, which drops out. Item 4 was never in, as its wanted
  // value is 0.
  c.setting("subtitles.bulk_ms", "700");
  EXPECT_EQ(explicit_ids(), "1,2");  // a NULL time stays explicit
}

TEST(RequestModel, BulkStampReads) {
  QueueCatalogue c;
  EXPECT_EQ(requests::active_bulk_stamp(c.db).value(), std::nullopt);
  EXPECT_EQ(requests::stored_bulk_stamp(c.db).value(), std::nullopt);
  c.setting("subtitles.bulk_ms", "900");
  // The stored stamp is just the setting, while the active one also needs an item with wanted 1
  // and that exact time. Item 1 has the time but wanted 2, item 2 is one millisecond off, and item
  // 3 finally fits both.
  c.media(1, "audio", 2, "900");  // the focus carries it: not a bulk request
  c.media(2, "audio", 1, "901");
  EXPECT_EQ(requests::active_bulk_stamp(c.db).value(), std::nullopt);
  EXPECT_EQ(requests::stored_bulk_stamp(c.db).value(), 900);
  c.media(3, "audio", 1, "900");
  EXPECT_EQ(requests::active_bulk_stamp(c.db).value(), 900);
}

TEST(RequestModel, FirstFreeRequestTimeSkipsTakenTimes) {
  QueueCatalogue c;
  c.media(1, "audio", 1, "1000");
  c.media(2, "audio", 0, "1001");  // a withdrawn request keeps its time
  c.media(3, "audio", 1, "1003");
  // The start value is itself a candidate. From 1000 the search passes 1000 and 1001 and stops at
  // 1002, before it reaches 1003; from 999 it returns at once.
  EXPECT_EQ(requests::first_free_request_time(c.db, 1000).value(), 1002);
  EXPECT_EQ(requests::first_free_request_time(c.db, 999).value(), 999);
}

TEST(RequestModel, ListedAlready) {
  QueueCatalogue c;
  c.setting("subtitles.bulk_ms", "50");
  c.media(1, "audio", 1, "10", "1");  // work 1: explicit, not ready
  c.media(2, "audio", 1, "50", "2");  // work 2: only the bulk request
  c.media(3, "image", 1, "11", "3");  // work 3: no audio or video
  c.media(4, "video", 1, "12", "4");  // work 4: explicit but ready
  c.file(40, 4);
  // No ready rule is stored, so this finished audio job alone makes item 4 ready and takes work 4
  // off the list.
  c.job(400, "audio:40:1", 40, 1, "audio", "done");
  struct Case {
    std::vector<int64_t> works;
    bool expected;
  };
  // All the works asked about must be listed, so 1 with 2 fails because of 2. An empty list gives
  // false rather than being true by default, and a repeated id does no harm.
  const std::vector<Case> cases = {
      {{}, false},  {{1}, true},  {{2}, false},   {{1, 2}, false},
      {{3}, false}, {{4}, false}, {{1, 1}, true},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(requests::works_listed_explicitly(c.db, k.works).value(), k.expected)
        << ::testing::PrintToString(k.works);
  }
}

TEST(RequestModel, RowReaders) {
  QueueCatalogue c;
  auto prepare = [&](const char* sql) { return storage::Statement::prepare(c.db, sql).value(); };
  {
    // The readers take columns by position, so literal rows can stand in for a real query. The
    // third column is a flag where 2 reads as true and 0 as false, and stepping past the last row
    // gives an empty optional, not an error.
    auto st = prepare("SELECT 4,NULL,2 UNION ALL SELECT 5,9,0");
    EXPECT_EQ(requests::queue_row_step(st).value(), (requests::QueueRow{4, std::nullopt, true}));
    EXPECT_EQ(requests::queue_row_step(st).value(), (requests::QueueRow{5, 9, false}));
    EXPECT_EQ(requests::queue_row_step(st).value(), std::nullopt);
  }
  {
    auto st = prepare("SELECT 1,2,NULL");
    EXPECT_EQ(requests::subtitle_wanted_row_step(st).value(),
              (requests::WantedRow{1, 2, std::nullopt}));
  }
  {
    auto st = prepare("SELECT 3,'ready',NULL,8");
    EXPECT_EQ(requests::track_subtitle_states_row_step(st).value(),
              (requests::TrackStateRow{3, "ready", std::nullopt, 8}));
  }
  {
    auto st = prepare("SELECT 6,NULL,'t',1,NULL,300,NULL");
    EXPECT_EQ(
        requests::running_track_row_step(st).value(),
        (requests::RunningTrackRow{6, std::nullopt, "t", 1, std::nullopt, 300, std::nullopt}));
  }
  // NULL or text where an integer belongs is the storage error.
  for (const char* sql : {"SELECT NULL,NULL,1", "SELECT 'x',NULL,1", "SELECT 1,NULL,NULL"}) {
    auto st = prepare(sql);
    EXPECT_FALSE(requests::queue_row_step(st)) << sql;
  }
  auto wanted = prepare("SELECT NULL,1,1");
  // The same holds for the leading id of a wanted row, whose third column was allowed to be NULL
  // above.
  EXPECT_FALSE(requests::subtitle_wanted_row_step(wanted));
}

TEST(RequestModel, QueueWorkDetails) {
  QueueCatalogue c;
  exec_sql(c.db,
           "INSERT INTO work(id,title,rj_code) VALUES(1,'RJ01234567','RJ01234567'),"
           "(2,'Named',NULL)");
  c.media(10, "image", 0, "NULL", "1");
  // The fixture's media() sets no role, so the cover has to be marked afterwards.
  exec_sql(c.db, "UPDATE media_item SET role='cover' WHERE id=10");
  // The work's stored title is merely its code. The expected title is the top folder of this path,
  // without the disc folder below it.
  c.file(100, 10, 1, "present", "RJ01234567 Title/Disc 1/cover.jpg");
  // Work 2: a cover whose file is missing, with OCR candidates: none is the
  // work's code.
  c.media(20, "image", 0, "NULL", "2");
  exec_sql(c.db, "UPDATE media_item SET role='cover' WHERE id=20");
  c.file(200, 20, 1, "missing", "Named/cover.jpg");
  // Neither the rejected candidate nor the two suggested ones may show up as the code, whatever
  // their confidence.
  exec_sql(c.db,
           "INSERT INTO product_candidate(media_id,raw_text,normalized_code,source,confidence_bp,"
           "status,evidence_key) VALUES(20,'a','RJ111111','ocr',9000,'rejected','e1'),"
           "(20,'b','RJ222222','ocr',5000,'suggested','e2'),"
           "(20,'c','RJ333333','ocr',4000,'suggested','e3')");

  EXPECT_EQ(requests::queue_work_details(c.db, 1, "fallback").value(),
            (requests::WorkDetails{"RJ01234567 Title", "RJ01234567", 10}));
  // The missing file also costs the work its cover id, while its stored title is kept.
  EXPECT_EQ(requests::queue_work_details(c.db, 2, "fallback").value(),
            (requests::WorkDetails{"Named", std::nullopt, std::nullopt}));
  // An unknown work id and no work id at all both give the caller's title with no code and no
  // cover, and neither is an error.
  EXPECT_EQ(requests::queue_work_details(c.db, 99, "fallback").value(),
            (requests::WorkDetails{"fallback", {}, {}}));
  EXPECT_EQ(requests::queue_work_details(c.db, std::nullopt, "own").value(),
            (requests::WorkDetails{"own", {}, {}}));
}

}  // namespace
}  // namespace corvale::commands::translation
