/*
 * Exercises the writes that record what the store answered for a code: a product with its facts, a
 * not_found verdict or an error. The earlier tests call the functions that take an open database
 * from inside the fixture's write(), while the later ones run the complete transactions on the
 * runtime. What counts is how three places move together: the code's dlsite_work row, its queue
 * row, and the evidence and credits of the work that carries the code. A failed apply must leave
 * them as they were.
 */
#include "dlsite/store_outcomes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "facts_fixture.h"
#include "storage/tag_generation.h"
#include "support/await_task.h"
#include "support/storage_errors.h"

namespace corvale::dlsite {
namespace {

using testing::creator;
using testing::FactsCatalogue;
using testing::voice;
using Lines = std::vector<std::string>;

constexpr char kCode[] = "RJ01000001";

// Gives each fact a value of its own, so a column that is dropped or swapped changes the row text.
// One creator has an id and the other has none, to show both "id":"M1" and "id":null in the stored
// JSON.
DlsiteProduct full_product() {
  DlsiteProduct p;
  p.code = kCode;
  p.title = "タイトル";
  p.title_kana = "たいとる";
  p.circle_name = "サークル";
  p.circle_id = "RG1";
  p.release_date = "2021-03-05";
  p.work_type = "SOU";
  p.work_type_label = "ボイス";
  p.age_category = 3;
  p.creators = {voice("佐藤", "M1"), creator("illustrator", "Ito")};
  p.genres = {"癒し", "Romance"};
  p.translations = {"RJ01000002", "RJ01000003"};
  return p;
}

// The fetch time 20 is the default of ok() below; a test that writes at another time must replace
// it in the expected row.
constexpr char kFullRow[] =
    "RJ01000001|{work}|ok|20|タイトル|たいとる|サークル|RG1|2021-03-05|SOU|ボイス|3|"
    "[{\"role\":\"voice_actor\",\"name\":\"佐藤\",\"id\":\"M1\"},{\"role\":\"illustrator\","
    "\"name\":\"Ito\",\"id\":null}]|{genres}|[\"RJ01000002\",\"RJ01000003\"]";

std::string full_row(const std::string& work, const std::string& genres) {
  std::string row = kFullRow;
  // 6 and 8 are the lengths of {work} and {genres}. full_row("NULL", "[]") begins with
  // RJ01000001|NULL|ok|20 and has [] as its last column but one.
  row.replace(row.find("{work}"), 6, work);
  row.replace(row.find("{genres}"), 8, genres);
  return row;
}

class StoreOutcomes : public FactsCatalogue {
 protected:
  // Here the caller decides about genres; store_ok_transaction takes no such argument and goes by
  // the stored setting.
  Result<StoreApply, storage::StorageError> ok(const DlsiteProduct& p, bool genres = false,
                                               int64_t fetched_ms = 20) {
    return write([&](sqlite3* db) { return store_product_ok(db, p, genres, fetched_ms, *clock_); });
  }
  // A state other than not_found writes an error verdict, so a misspelt name would pass unnoticed.
  // The true at the end says only that the write succeeded, not that the row changed.
  Result<bool, storage::StorageError> verdict(const std::string& state, const std::string& code,
                                              int64_t fetched_ms) {
    return write([&](sqlite3* db) -> Result<bool, storage::StorageError> {
      if (state == "not_found")
        TRY(store_product_not_found(db, code, fetched_ms));
      else
        TRY(store_product_error(db, code, fetched_ms));
      return true;
    });
  }
  std::optional<int64_t> carrier(const std::string& code) {
    auto r = write([&](sqlite3* db) { return work_of_store_code(db, code); });
    EXPECT_TRUE(r.ok());
    // A failed lookup also ends as nullopt, but the EXPECT above has then failed the test, so it
    // cannot pass for a code without a carrier.
    return r.ok() ? *r : std::nullopt;
  }
};

TEST_F(StoreOutcomes, WorkOfStoreCode) {
  const int64_t by_rj = coded_work("RJ01000001");
  const int64_t by_product = work("p");
  product_code(by_product, "RJ01000001");
  product_code(by_product, "RJ01000002");
  coded_work("RJ01000003");
  // RJ01000001 is carried in both ways and goes to the work that has it as rj_code; the product
  // code counts only where there is no such work, as with RJ01000002.
  EXPECT_EQ(carrier("RJ01000001"), by_rj);
  EXPECT_EQ(carrier("RJ01000002"), by_product);
  // The comparison is case-sensitive.
  EXPECT_EQ(carrier("rj01000002"), std::nullopt);
  EXPECT_EQ(carrier("RJ09999999"), std::nullopt);
}

// Every column of an 'ok' row, JSON compact with non-ASCII as is; the genres
// only when enabled.
TEST_F(StoreOutcomes, AnOkRowHoldsEveryFact) {
  for (bool genres : {false, true}) {
    SCOPED_TRACE(genres);
    exec("DELETE FROM dlsite_work");
    auto r = ok(full_product(), genres);
    ASSERT_TRUE(r.ok()) << corvale::testing::storage_error_text(r.error());
    // changed speaks of the library, not of the row: the row is written in full, but no work
    // carries the code, so there is nothing to apply the facts to.
    EXPECT_FALSE(r->changed);
    EXPECT_EQ(store_row(kCode),
              (Lines{full_row("NULL", genres ? "[\"癒し\",\"Romance\"]" : "[]")}));
  }
}

// A code no work carries is stored without a work, leaves the queue and
// changes nothing else.
TEST_F(StoreOutcomes, ACodeWithoutWorkIsStoredAndDequeued) {
  queue(kCode);
  // A second queued code shows that storing one code removes only its own queue row.
  queue("RJ01000009");
  auto r = ok(full_product());
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->changed);
  EXPECT_EQ(queued(kCode), 0);
  EXPECT_EQ(queued("RJ01000009"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM work_evidence"), 0);
  EXPECT_EQ(query_int("SELECT count(*) FROM contributor"), 0);
}

// A code that is one work's rj_code and another's product code belongs to
// the rj_code work, and the facts are applied to it.
TEST_F(StoreOutcomes, TheRjCodeWorkTakesTheFacts) {
  // The work with the product code is made first, so a lookup that took the oldest match would
  // choose the wrong one.
  const int64_t other = work("other");
  product_code(other, kCode);
  const int64_t carrier_work = coded_work(kCode);
  auto r = ok(full_product());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->changed);
  EXPECT_EQ(store_row(kCode), (Lines{full_row(std::to_string(carrier_work), "[]")}));
  EXPECT_EQ(credits(carrier_work), (Lines{"Ito|illustrator", "佐藤|voice_actor"}));
  EXPECT_TRUE(credits(other).empty());
  EXPECT_EQ(circle_of(carrier_work), "サークル");
}

// A new answer replaces every column: what it lacks becomes NULL or '[]'.
TEST_F(StoreOutcomes, ANewAnswerReplacesEveryColumn) {
  ASSERT_TRUE(ok(full_product()).ok());
  // Only the code and the circle name are set. Genres are enabled for this write, so the [] in
  // that column comes from the empty answer and not from the setting. The three list columns
  // become [] while the plain ones become NULL.
  DlsiteProduct bare;
  bare.code = kCode;
  bare.circle_name = "サークル";
  ASSERT_TRUE(ok(bare, true, 30).ok());
  EXPECT_EQ(store_row(kCode),
            (Lines{"RJ01000001|NULL|ok|30|NULL|NULL|サークル|NULL|NULL|NULL|NULL|NULL|[]|[]|[]"}));
}

// How each verdict changes the code's row, from each state before.
TEST_F(StoreOutcomes, VerdictsOverEachState) {
  struct Case {
    std::string before;  // "", "ok", "not_found", "error"
    std::string write;   // "not_found" or "error"
    std::string after;   // code|work_id|state|fetched_ms|title
  };
  // not_found sets state, time and link over each earlier state. An error does so only where there
  // is no row or the row is already in error. Over ok or not_found it leaves the row as it was,
  // time 7 and link NULL included, so a failed fetch does not displace a real answer.
  const std::vector<Case> cases = {
      {"", "not_found", "RJ01000001|{w}|not_found|40|NULL"},
      {"", "error", "RJ01000001|{w}|error|40|NULL"},
      {"ok", "not_found", "RJ01000001|{w}|not_found|40|Kept"},
      {"ok", "error", "RJ01000001|NULL|ok|7|Kept"},
      {"not_found", "not_found", "RJ01000001|{w}|not_found|40|Kept"},
      {"not_found", "error", "RJ01000001|NULL|not_found|7|Kept"},
      {"error", "not_found", "RJ01000001|{w}|not_found|40|Kept"},
      {"error", "error", "RJ01000001|{w}|error|40|Kept"},
  };
  const int64_t w = coded_work(kCode);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before + " then " + c.write);
    exec("DELETE FROM dlsite_work");
    // The row is stored without a work although one carries the code, so an id in the result shows
    // that the verdict looked the carrier up.
    if (!c.before.empty()) stored(kCode, c.before, std::nullopt, std::nullopt, "Kept");
    queue(kCode);
    auto r = verdict(c.write, kCode, 40);
    ASSERT_TRUE(r.ok()) << corvale::testing::storage_error_text(r.error());
    std::string after = c.after;
    // The two cases where an error leaves the row alone have no {w} to fill in.
    if (auto at = after.find("{w}"); at != std::string::npos)
      after.replace(at, 3, std::to_string(w));
    EXPECT_EQ(lines("SELECT code,coalesce(work_id,'NULL'),state,fetched_ms,coalesce(title,'NULL') "
                    "FROM dlsite_work"),
              (Lines{after}));
    // The code leaves the queue in all eight cases, also where the verdict did not change the row.
    EXPECT_EQ(queued(kCode), 0);
  }
}

// 'not_found' over an 'ok' row keeps every fact; a write for a code that is
// not queued succeeds.
TEST_F(StoreOutcomes, NotFoundKeepsTheFacts) {
  ASSERT_TRUE(ok(full_product(), true).ok());
  ASSERT_TRUE(verdict("not_found", kCode, 50).ok());
  std::string expected = full_row("NULL", "[\"癒し\",\"Romance\"]");
  // 7 is the length of |ok|20|. State and time are the only parts that differ from the ok row.
  expected.replace(expected.find("|ok|20|"), 7, "|not_found|50|");
  EXPECT_EQ(store_row(kCode), (Lines{expected}));
}

// When the apply fails, the earlier row and the queue row stay.
TEST_F(StoreOutcomes, AFailingApplyLeavesTheEarlierRowAndTheQueue) {
  const int64_t w = coded_work(kCode);
  stored(kCode, "not_found", w, std::nullopt, "Earlier");
  queue(kCode, w);
  // The trigger refuses evidence but not the store row, so the failure comes from applying the
  // facts. The checks below then show that neither the new row nor the removal from the queue
  // outlives it.
  exec(
      "CREATE TRIGGER refuse_evidence BEFORE INSERT ON work_evidence BEGIN SELECT "
      "RAISE(ABORT,'refused'); END");
  auto r = ok(full_product());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(lines("SELECT state,fetched_ms,title FROM dlsite_work"),
            (Lines{"not_found|7|Earlier"}));
  EXPECT_EQ(queued(kCode), 1);
}

// The 'ok' transaction reads the genres setting (missing or not a boolean:
// off) and raises the tag generation once a created tag has committed.
TEST_F(StoreOutcomes, OkTransactionReadsTheGenresSetting) {
  struct Case {
    std::optional<std::string> setting;  // value_json, none for no row
    std::string genres_json;
  };
  // The one case with genres on has to stay last: the three before it must create no tag, so that
  // the tags made there are new and raise the generation.
  const std::vector<Case> cases = {
      {std::nullopt, "[]"},
      {"\"true\"", "[]"},
      {"false", "[]"},
      {"true", "[\"癒し\",\"Romance\"]"},
  };
  const int64_t w = coded_work(kCode);
  media(w);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("no row"));
    exec("DELETE FROM app_setting WHERE key='dlsite.genres'");
    if (c.setting)
      exec("INSERT INTO app_setting(key,value_json,updated_ms) VALUES('dlsite.genres'," +
           testing::sql_text(*c.setting) + ",1)");
    // Each transaction takes the code off the queue, so it is queued again for the next round.
    queue(kCode, w);
    // The counter is read without naming a database and may already have been raised, so only the
    // difference is checked.
    const uint64_t generation = storage::tag_generation();
    auto r = corvale::testing::await_on_runtime(
        store_ok_transaction(storage(), full_product(), 60, clock_));
    ASSERT_TRUE(r.ok()) << corvale::testing::storage_error_text(r.error());
    EXPECT_TRUE(*r);
    EXPECT_EQ(query_text("SELECT genres_json FROM dlsite_work"), c.genres_json);
    EXPECT_EQ(queued(kCode), 0);
    // Genre tags are made only the first time genres are on.
    EXPECT_EQ(storage::tag_generation() - generation, c.genres_json == "[]" ? 0u : 1u);
  }
}

TEST_F(StoreOutcomes, OkTransactionFailsWholeAndKeepsTheQueue) {
  const int64_t w = coded_work(kCode);
  queue(kCode, w);
  exec(
      "CREATE TRIGGER refuse_evidence BEFORE INSERT ON work_evidence BEGIN SELECT "
      "RAISE(ABORT,'refused'); END");
  auto r = corvale::testing::await_on_runtime(
      store_ok_transaction(storage(), full_product(), 60, clock_));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(corvale::testing::storage_error_text(r.error()).find("refused"), std::string::npos);
  // There was no row before, so 0 shows that the insert was undone together with the failed apply.
  EXPECT_EQ(query_int("SELECT count(*) FROM dlsite_work"), 0);
  EXPECT_EQ(queued(kCode), 1);
}

TEST_F(StoreOutcomes, VerdictTransactions) {
  const int64_t w = coded_work(kCode);
  queue(kCode, w);
  auto not_found =
      corvale::testing::await_on_runtime(store_not_found_transaction(storage(), kCode, 70));
  ASSERT_TRUE(not_found.ok()) << corvale::testing::storage_error_text(not_found.error());
  EXPECT_EQ(lines("SELECT state,fetched_ms FROM dlsite_work"), (Lines{"not_found|70"}));
  EXPECT_EQ(queued(kCode), 0);
  queue(kCode, w);
  auto error = corvale::testing::await_on_runtime(store_error_transaction(storage(), kCode, 80));
  ASSERT_TRUE(error.ok()) << corvale::testing::storage_error_text(error.error());
  // The error at 80 takes the code off the queue but leaves the not_found answer of 70 in place.
  EXPECT_EQ(lines("SELECT state,fetched_ms FROM dlsite_work"), (Lines{"not_found|70"}));
  EXPECT_EQ(queued(kCode), 0);
}

}  // namespace
}  // namespace corvale::dlsite
