/*
 * Compares the SQL text built by effective_media_tag_rows with the effective_media_tag view over
 * the same data. The fixture writes manual tags and analysis evidence, and both sources are read
 * through one helper that selects the same columns in the same order, so results can be compared
 * directly.
 */
#include "catalog/effective_tags_sql.h"

#include <gtest/gtest.h>

#include <tuple>

#include "media_browse_fixture.h"
#include "storage/statement.h"

namespace corvale::catalog {
namespace {

using storage::SqlParams;
using storage::Statement;

using Row = std::tuple<int64_t, int64_t, std::string, int64_t>;

class EffectiveTagsSql : public commands::testing::MediaBrowseFixture {
 protected:
  // Takes any row source that can stand in a FROM clause. Sorting by media, tag and source makes
  // the result independent of the query plan.
  std::vector<Row> rows(const std::string& from, const SqlParams& params = {}) {
    auto lease = storage::lease_read_connection(store().read_pool(), "tests::effective");
    EXPECT_TRUE(lease.ok());
    auto stmt = Statement::prepare_bound(
        lease->connection(),
        "SELECT media_id,tag_id,source,confidence_bp FROM (" + from + ") ORDER BY 1,2,3", params);
    EXPECT_TRUE(stmt.ok()) << storage::to_string(stmt.error());
    std::vector<Row> out;
    if (!stmt.ok()) return out;
    while (sqlite3_step(stmt->get()) == SQLITE_ROW)
      out.emplace_back(sqlite3_column_int64(stmt->get(), 0), sqlite3_column_int64(stmt->get(), 1),
                       reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 2)),
                       sqlite3_column_int64(stmt->get(), 3));
    return out;
  }
};

// The written-out rows are the view's rows, restricted as asked.
TEST_F(EffectiveTagsSql, MatchesTheCatalogueView) {
  const int64_t a = add_media("a", 1);
  const int64_t b = add_media("b", 2);
  std::vector<int64_t> t;
  for (int i = 0; i < 6; ++i) t.push_back(add_tag("user", "k" + std::to_string(i), "n"));
  add_manual_tag(a, t[0]);
  add_manual_tag(a, t[1], false);
  const int64_t run = add_run(a);
  add_evidence(run, t[1], 9000);  // overridden by the rejection
  add_evidence(run, t[2], 4000);
  add_evidence(run, t[3], 5000, "suggested");
  const int64_t run2 = add_run(a, "other");
  add_evidence(run2, t[2], 6000);  // the strongest evidence wins
  // The first two runs on b are added before its file moves to revision 2, the third after it.
  const int64_t old = add_run(b);
  add_evidence(old, t[4], 7000);
  const int64_t current = add_run(b, "fresh");
  add_evidence(current, t[5], 3000);
  exec("UPDATE file_entry SET revision=2 WHERE id=" + std::to_string(primary_file(b)));
  const int64_t again = add_run(b, "fresh2");
  add_evidence(again, t[5], 2000);
  const auto all = rows("SELECT * FROM effective_media_tag");
  EXPECT_EQ(rows(effective_media_tag_rows("", "")), all);
  // Equality alone would also hold for two empty results, so the count is pinned too.
  EXPECT_EQ(all.size(), 3u);
  // The literal [1] relies on a being the first item added, with id 1. Of the evidence for t[2],
  // 6000 wins over 4000.
  EXPECT_EQ(rows(effective_media_tag_rows("IN (SELECT value FROM json_each(?1))", "=?2"),
                 SqlParams{std::string("[1]"), t[2]}),
            (std::vector<Row>{{a, t[2], "analysis", 6000}}));
}

}  // namespace
}  // namespace corvale::catalog
