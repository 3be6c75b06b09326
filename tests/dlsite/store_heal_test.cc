/*
 * Drives the healing of stored store rows against a catalogue database: relinking rows to the
 * works that carry their codes, picking the codes worth applying, applying one stored row, and the
 * whole pass through the service. Each test seeds rows through fixture helpers and SQL, runs the
 * step to its end and reads the tables back. Links come first in this flow, because whether a row
 * can be picked or applied depends on a work carrying its code.
 */
#include "dlsite/store_heal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dlsite/service.h"
#include "service_fixture.h"

namespace corvale::dlsite {
namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::sql_text;
using testing::ServiceCatalogue;

class StoreHeal : public ServiceCatalogue {
 protected:
  // A stored 'ok' (or other) row of the code with one voice actor.
  void with_facts(const std::string& code, const std::string& state, std::optional<int64_t> work_id) {
    stored(code, state, work_id);
    // The row has to exist before this UPDATE, which would otherwise match nothing and leave the
    // facts out without an error.
    exec("UPDATE dlsite_work SET creators_json='[{\"role\":\"voice_actor\",\"name\":\"Aoi\"}]' "
         "WHERE code=" + sql_text(code));
  }
  // A NULL link comes back as the text NULL, so it can be compared like an id. The table name
  // enters the SQL unquoted and must be a plain table name.
  std::string work_of(const std::string& table, const std::string& code) {
    return query_text("SELECT coalesce(CAST(work_id AS TEXT),'NULL') FROM " + table + " WHERE code=" +
                      sql_text(code));
  }
  std::vector<std::string> picked() {
    auto codes = write([](sqlite3* db) { return store::to_heal(db); });
    EXPECT_TRUE(codes.ok());
    // A failed pick also returns an empty list; the EXPECT above is what keeps it from passing as
    // "nothing to heal".
    return codes.ok() ? *codes : std::vector<std::string>{};
  }
  Result<bool, storage::StorageError> apply_code(const std::string& code) {
    return await_on_runtime(apply_stored_transaction(storage(), code, clock_));
  }
  // The log holds progress events together with library changes, so the changes are what remains
  // once the progress events are taken off.
  size_t library_changes() { return log_->size() - log_->progress().size(); }
};

TEST_F(StoreHeal, RelinkTiesEveryRowToTheWorkNowCarryingItsCode) {
  const int64_t by_rj = coded_work("RJ01000001");
  const int64_t by_product = work("p");
  product_code(by_product, "RJ01000002");
  const int64_t elsewhere = work("x");
  stored("RJ01000001", "ok", elsewhere);       // moves to its rj_code work
  stored("RJ01000002", "not_found", std::nullopt);  // gets the product code's work
  stored("RJ01000003", "ok", elsewhere);       // nobody carries it any more
  stored("RJ01000004", "error", elsewhere);    // relinked although in error
  // Queue rows are relinked by the same rule: one loses a work that does not carry its code, the
  // other gains its carrier, and losing the link must not take the code off the queue.
  queue("RJ01000003", elsewhere);
  queue("RJ01000001", std::nullopt);
  // The trigger notes an UPDATE even when it sets the value already there. An empty table after
  // the second relink therefore shows that no row was touched, which comparing the links alone
  // could not show.
  exec("CREATE TABLE written(code TEXT)");
  exec("CREATE TRIGGER note_write AFTER UPDATE ON dlsite_work BEGIN INSERT INTO written "
       "VALUES(new.code); END");
  ASSERT_TRUE(await_on_runtime(relink_transaction(storage())).ok());
  EXPECT_EQ(work_of("dlsite_work", "RJ01000001"), std::to_string(by_rj));
  EXPECT_EQ(work_of("dlsite_work", "RJ01000002"), std::to_string(by_product));
  EXPECT_EQ(work_of("dlsite_work", "RJ01000003"), "NULL");
  EXPECT_EQ(work_of("dlsite_work", "RJ01000004"), "NULL");
  EXPECT_EQ(work_of("dlsite_queue", "RJ01000003"), "NULL");
  EXPECT_EQ(work_of("dlsite_queue", "RJ01000001"), std::to_string(by_rj));
  EXPECT_EQ(queued("RJ01000003"), 1);

  // A second relink finds every row right and writes none.
  exec("DELETE FROM written");
  ASSERT_TRUE(await_on_runtime(relink_transaction(storage())).ok());
  EXPECT_EQ(query_int("SELECT count(*) FROM written"), 0);
}

TEST_F(StoreHeal, PickTakesOnlyFactRowsOfCarriersStillLackingFacts) {
  struct Case {
    const char* name;
    const char* state;
    bool carried;
    bool facts;
    bool settled;  // the carrier has store evidence and the user set its fields
    bool picked;
  };
  // Each later case changes one input of the first, so a wrong pick points straight at the
  // condition behind it.
  const std::vector<Case> cases = {
      {"ok row of a bare work", "ok", true, true, false, true},
      {"not_found row still holding facts", "not_found", true, true, false, true},
      {"error row", "error", true, true, false, false},
      {"no carrier", "ok", false, true, false, false},
      {"row without facts", "ok", true, false, false, false},
      {"carrier with nothing missing", "ok", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM dlsite_work");
    exec("DELETE FROM work_evidence");
    // The case's index makes the code, RJ01001000 for the first and RJ01001001 for the second.
    // Works are not deleted between cases, so reusing a code would give it several carriers. The
    // subtraction needs c to be a reference into the vector, not a copy.
    const std::string code = "RJ0100" + std::to_string(1000 + (&c - cases.data()));
    std::optional<int64_t> w;
    if (c.carried) w = coded_work(code);
    if (c.facts)
      with_facts(code, c.state, w);
    else
      stored(code, c.state, w);
    // Settling reads *w, so a settled case must also be carried.
    if (c.settled) {
      evidence(*w, "illustrator", "Ken", "dlsite", 10000, "suggested");
      evidence(*w, "voice_actor", "Aoi", "user", 10000, "accepted");
      evidence(*w, "circle", "Circle", "user", 10000, "accepted");
    }
    EXPECT_EQ(picked(), c.picked ? std::vector<std::string>{code} : std::vector<std::string>{});
  }
}

TEST_F(StoreHeal, PickTakesTheFirstFiveThousandByCode) {
  // i runs from 0 to 5000, which makes 5001 works, RJ01000000 to RJ01005000: one more than a pick
  // returns.
  exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
       "INSERT INTO work(title,rj_code) SELECT 'w','RJ0'||(1000000+i) FROM n");
  // Rows go in by descending code, so a pick in insertion order would start at RJ01005000 and miss
  // RJ01000000.
  exec("INSERT INTO dlsite_work(code,work_id,state,fetched_ms,circle_name) "
       "SELECT rj_code,id,'ok',7,'Circle' FROM work ORDER BY rj_code DESC");
  const std::vector<std::string> codes = picked();
  ASSERT_EQ(codes.size(), 5000u);
  EXPECT_EQ(codes.front(), "RJ01000000");
  EXPECT_EQ(codes.back(), "RJ01004999");
}

TEST_F(StoreHeal, ApplyRelinksAndAppliesOnlyRowsThatCanBeApplied) {
  struct Case {
    const char* name;
    const char* state;
    bool carried;
    const char* creators_json;
    bool changed;
    size_t voice_rows;
  };
  const std::vector<Case> cases = {
      {"ok row", "ok", true, R"([{"role":"voice_actor","name":"Aoi"}])", true, 1},
      {"not_found row with facts", "not_found", true, R"([{"role":"voice_actor","name":"Aoi"}])",
       true, 1},
      {"error row", "error", true, R"([{"role":"voice_actor","name":"Aoi"}])", false, 0},
      {"no carrier", "ok", false, R"([{"role":"voice_actor","name":"Aoi"}])", false, 0},
      {"creators that do not read", "ok", true, R"({"role":"voice_actor"})", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string code = "RJ0200" + std::to_string(1000 + (&c - cases.data()));
    // The row starts out linked to a work that does not carry its code. The link check below thus
    // shows that the link is put right even in the cases where no facts are applied.
    const int64_t other = work("other");
    std::optional<int64_t> w;
    if (c.carried) w = coded_work(code);
    stored(code, c.state, other);
    exec("UPDATE dlsite_work SET creators_json=" + sql_text(c.creators_json) +
         " WHERE code=" + sql_text(code));
    auto applied = apply_code(code);
    // A row that cannot be applied, unreadable creators included, gives a plain false and not an
    // error.
    ASSERT_TRUE(applied.ok());
    EXPECT_EQ(*applied, c.changed);
    EXPECT_EQ(work_of("dlsite_work", code), w ? std::to_string(*w) : "NULL");
    if (w) {
      EXPECT_EQ(query_int("SELECT count(*) FROM work_evidence WHERE field='voice_actor' AND "
                          "work_id=" + std::to_string(*w)),
                static_cast<int64_t>(c.voice_rows));
    }
  }
}

TEST_F(StoreHeal, ApplyTakesGenresOnlyWhileTheSettingIsExactlyTrue) {
  for (const char* setting : {"", "1", "\"true\"", "true"}) {
    SCOPED_TRACE(setting);
    exec("DELETE FROM app_setting");
    exec("DELETE FROM work_evidence");
    // This tests the first character, so an entry with no text leaves the table without a setting
    // row.
    if (*setting)
      exec("INSERT INTO app_setting(key,value_json,updated_ms) VALUES('dlsite.genres'," +
           sql_text(setting) + ",1)");
    // The code is the same in each round, so the last round's row and work go before coded_work
    // makes a new carrier.
    exec("DELETE FROM dlsite_work");
    exec("DELETE FROM work");
    const int64_t w = coded_work("RJ01000001");
    stored("RJ01000001", "ok", w);
    exec("UPDATE dlsite_work SET genres_json='[\"Healing\"]'");
    ASSERT_TRUE(apply_code("RJ01000001").ok());
    EXPECT_EQ(query_int("SELECT count(*) FROM work_evidence WHERE field='genre'"),
              std::string(setting) == "true" ? 1 : 0);
  }
}

TEST_F(StoreHeal, PassWaitsThenAppliesAndAnnouncesOnlyAChange) {
  const int64_t w = coded_work("RJ01000001");
  // Stored without a work although one carries the code, so the facts can reach the work only if
  // the pass relinks first.
  with_facts("RJ01000001", "ok", std::nullopt);
  await_on_runtime(service_->heal());
  // The whole list is compared: the pass waits exactly once.
  EXPECT_EQ(timer_->delays(), std::vector<int64_t>{20'000});
  EXPECT_EQ(work_of("dlsite_work", "RJ01000001"), std::to_string(w));
  EXPECT_EQ(query_int("SELECT count(*) FROM work_evidence WHERE source='dlsite' AND work_id=" +
                      std::to_string(w)),
            1);
  EXPECT_EQ(library_changes(), 1u);
  EXPECT_TRUE(log_->progress().empty());

  // A second pass finds the same facts already applied: no event.
  exec("DELETE FROM dlsite_work");
  // No work carries RJ01000009, so this pass has no row to apply and the count of events stays at
  // 1.
  stored("RJ01000009", "ok", std::nullopt);
  await_on_runtime(service_->heal());
  EXPECT_EQ(library_changes(), 1u);
}

}  // namespace
}  // namespace corvale::dlsite
