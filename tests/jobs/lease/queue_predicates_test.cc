/*
 * Runs the queue's SQL fragments against catalogue rows and compares the media ids they select
 * with hand-worked lists. The fixture reads the pause setting, or splices a clause into a query
 * that names media_item as m. Tests insert rows first and then change settings, so the same rows
 * show what a setting alone alters. The sort order is checked purely as text.
 */
#include "jobs/lease/queue_predicates.h"

#include <gtest/gtest.h>

#include "job_catalogue.h"

namespace corvale::jobs::testing {
namespace {

class QueuePredicatesTest : public JobCatalogue {
 protected:
  bool paused() {
    auto r = storage::write_transaction(storage(), [](sqlite3* db) {
               return subtitles_paused(db);
             }).wait();
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() && *r;
  }
  // The media ids (in id order) for which `clause` holds.
  std::string matching(std::string_view clause) {
    // The inner query sorts before group_concat joins the ids, and coalesce turns the NULL of an
    // empty match into an empty string. The clause is pasted in as it stands, so it must be a
    // boolean expression over m.
    auto r = storage::write_transaction(
                 storage(),
                 [sql = "SELECT coalesce(group_concat(id),'') FROM (SELECT m.id FROM media_item m "
                        "WHERE " +
                        std::string(clause) + " ORDER BY m.id)"](
                     sqlite3* db) -> Result<std::string, storage::StorageError> {
                   auto st = TRY(storage::Statement::prepare(db, sql));
                   if (!TRY(st.step())) return std::string();
                   return st.text(0);
                 })
                 .wait();
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? *r : "";
  }
};

TEST_F(QueuePredicatesTest, PausedOnlyForTrueOrOne) {
  EXPECT_FALSE(paused()) << "no row";
  // Values are JSON: the number 1.0 counts as 1, while the quoted string "true" and the number 2
  // do not pause.
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"1", true},         {"1.0", true},   {"false", false},
      {"0", false},   {"\"true\"", false}, {"null", false}, {"2", false},
  };
  for (const auto& [json, expected] : cases) {
    set_setting("subtitles.paused", json);
    EXPECT_EQ(paused(), expected) << json;
  }
}

TEST_F(QueuePredicatesTest, BulkRequestsAndFocusWorks) {
  const int64_t work = add_work("W");
  // The expected lists name ids 1 to 6 directly, so the order of these inserts matters.
  add_media({.work_id = work, .wanted = 1, .wanted_ms = 500});  // 1: bulk request, focus work
  add_media({.work_id = work, .wanted = 2, .wanted_ms = 900});  // 2: the focus
  add_media({.wanted = 1, .wanted_ms = 500});                   // 3: bulk request
  add_media({.wanted = 1, .wanted_ms = 700});                   // 4: explicit request
  add_media({.wanted = 1});                                     // 5: never timed: explicit
  add_media({.wanted = 0, .wanted_ms = 700});                   // 6: withdrawn

  // Without the setting every wanted item counts as explicit and no bulk
  // request is active.
  EXPECT_EQ(matching(explicit_request_clause), "1,2,3,4,5");
  EXPECT_EQ(matching(focus_clause), "1,2,3,4,5");
  EXPECT_EQ(matching(bulk_active_clause), "");

  set_setting("subtitles.bulk_ms", "500");
  // Items 1 and 3 carry the setting's time, 500, and stop being explicit; item 5 has no time to
  // compare and stays.
  EXPECT_EQ(matching(explicit_request_clause), "2,4,5");
  // Item 1 returns because it shares work W with item 2; item 3 has no work.
  EXPECT_EQ(matching(focus_clause), "1,2,4,5");
  EXPECT_EQ(matching(bulk_active_clause), "1,2,3,4,5,6");
}

TEST_F(QueuePredicatesTest, ConfirmedCodeNeedsARealTitleAndAConfirmation) {
  struct Case {
    std::string title, confirmed_by;
    bool expected;
  };
  const Case cases[] = {{"Title", "path", true},
                        {"Title", "path_and_ocr", true},
                        {"Title", "user", true},
                        {"Title", "legacy", false},
                        {"RJ01000001", "user", false}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string code = "RJ0100000" + std::to_string(++n);
    // In the last case the title must equal the work's own code, which the counter makes
    // RJ01000005.
    const int64_t work = add_work(c.title == "RJ01000001" ? code : c.title, code);
    exec("INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('" + code + "'," +
         std::to_string(work) + ",'" + c.confirmed_by + "')");
    const int64_t media = add_media({.kind = "image", .work_id = work, .role = "cover"});
    // Covers of earlier cases are still stored, so the id narrows the match to this one.
    EXPECT_EQ(matching(std::string(confirmed_code_clause) + " AND m.id=" + std::to_string(media)),
              c.expected ? std::to_string(media) : "")
        << c.title << " " << c.confirmed_by;
  }
  EXPECT_EQ(matching(std::string(confirmed_code_clause) + " AND m.work_id IS NULL"), "");
}

TEST(QueueOrderTextTest, FourteenKeysWithThePlaceholderFirst) {
  const std::string order = subtitle_queue_order("?4");
  EXPECT_EQ(order.rfind("m.id=?4 DESC,coalesce(m.work_id=fm.work_id,0) DESC,", 0), 0u);
  // The large default puts items without a track number last, and the id settles ties.
  EXPECT_TRUE(order.ends_with(",coalesce(m.track_number,2147483647),m.id"));
  EXPECT_TRUE(subtitle_queue_order_keys("?6", 8).ends_with(",m.subtitle_wanted DESC"));
  EXPECT_EQ(subtitle_queue_order_keys("?6", 14), subtitle_queue_order("?6"));
}

}  // namespace
}  // namespace corvale::jobs::testing
