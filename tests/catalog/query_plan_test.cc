// The statements of the media list, seek and step follow indexes: no plan
// step scans the whole of media_item or file_entry without an index for the
// common filters (empty, kind, tag, favourite, root, text queries).
#include <gtest/gtest.h>

#include <array>

#include "catalog/media_filter_sql.h"
#include "catalog/media_row.h"
#include "catalog/text_fold.h"
#include "media_browse_fixture.h"
#include "storage/statement.h"

namespace corvale::catalog {
namespace {

using records::MediaFilter;
using storage::push_sql_param;
using storage::SqlParams;
using storage::Statement;

class QueryPlanTest : public commands::testing::MediaBrowseFixture {
 protected:
  std::vector<std::string> plan(const std::string& sql, const SqlParams& params) {
    auto lease = storage::lease_read_connection(store().read_pool(), "tests::plan");
    EXPECT_TRUE(lease.ok());
    sqlite3* db = lease->connection();
    EXPECT_TRUE(register_text_fold(db).ok());
    auto stmt = Statement::prepare_bound(db, "EXPLAIN QUERY PLAN " + sql, params);
    EXPECT_TRUE(stmt.ok()) << storage::to_string(stmt.error()) << "\n" << sql;
    std::vector<std::string> lines;
    if (!stmt.ok()) return lines;
    while (sqlite3_step(stmt->get()) == SQLITE_ROW)
      lines.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 3)));
    return lines;
  }
  // The aliases under which the statements read media_item and file_entry.
  static bool full_scan(const std::string& line) {
    static constexpr std::array<std::string_view, 13> kAliases = {
        "m", "media_item", "c", "pm", "gm", "file_entry", "pf", "rf", "xf", "yf", "f", "tf", "o"};
    bool scans = false;
    for (std::string_view alias : kAliases) {
      const std::string head = "SCAN " + std::string(alias);
      if (line == head || line.rfind(head + " ", 0) == 0) scans = true;
    }
    // A walk of the gallery index in list order is the keyset read itself,
    // and so is one of the favourites' index, which holds the favourites
    // alone.
    return scans && line.find("INDEX media_gallery") == std::string::npos &&
           line.find("INDEX media_favorites") == std::string::npos;
  }
  void expect_indexed(const std::string& what, const std::string& sql, const SqlParams& params) {
    const auto lines = plan(sql, params);
    std::string text;
    for (const auto& l : lines) text += "  " + l + "\n";
    for (const auto& l : lines) EXPECT_FALSE(full_scan(l)) << what << ":\n" << text;
    if (getenv("SHOW_PLANS")) std::cerr << what << ":\n" << text;
  }
};

TEST_F(QueryPlanTest, CommonFiltersReadThroughIndexes) {
  ASSERT_TRUE(full_scan("SCAN m"));
  ASSERT_TRUE(full_scan("SCAN pf USING INDEX file_scan"));
  ASSERT_FALSE(full_scan("SCAN m USING INDEX media_gallery"));
  ASSERT_FALSE(full_scan("SEARCH pf USING INDEX file_primary (media_id=?)"));
  std::vector<std::pair<std::string, MediaFilter>> filters;
  filters.emplace_back("empty", MediaFilter{});
  MediaFilter kind;
  kind.kind = "audio";
  filters.emplace_back("kind", kind);
  MediaFilter tag;
  tag.tag_id = 3;
  filters.emplace_back("tag", tag);
  MediaFilter fav;
  fav.favorite = true;
  filters.emplace_back("favorite", fav);
  MediaFilter root;
  root.root_id = 1;
  filters.emplace_back("root", root);
  MediaFilter two;
  two.query = "ab";
  filters.emplace_back("query 2", two);
  MediaFilter five;
  five.query = "abcde";
  filters.emplace_back("query 5", five);
  for (const auto& [name, f] : filters) {
    auto sql = build_media_filter_sql(f, {});
    ASSERT_TRUE(sql.ok());
    SqlParams p = sql->params;
    const std::string b1 = push_sql_param(p, int64_t{500});
    const std::string b2 = push_sql_param(p, int64_t{5});
    const std::string bounded =
        sql->where_sql + " AND (m.created_ms,m.id)<=(" + b1 + "," + b2 + ")";
    expect_indexed(name + " snapshot",
                   "SELECT m.created_ms,m.id FROM media_item m WHERE " + sql->where_sql +
                       " ORDER BY m.created_ms DESC,m.id DESC LIMIT 1",
                   sql->params);
    expect_indexed(name + " count", "SELECT count(*) FROM media_item m WHERE " + bounded, p);
    SqlParams pp = p;
    const std::string k1 = push_sql_param(pp, int64_t{400});
    const std::string k2 = push_sql_param(pp, int64_t{4});
    const std::string lim = push_sql_param(pp, int64_t{51});
    expect_indexed(name + " page",
                   "SELECT " + std::string(MEDIA_ROW_COLUMNS) + " FROM media_item m WHERE " +
                       bounded + " AND (m.created_ms,m.id)<(" + k1 + "," + k2 +
                       ") ORDER BY m.created_ms DESC,m.id DESC LIMIT " + lim,
                   pp);
    SqlParams ap = sql->params;
    const std::string n = push_sql_param(ap, int64_t{4});
    expect_indexed(name + " adjacent",
                   "SELECT " + std::string(MEDIA_ROW_COLUMNS) + " FROM media_item m WHERE " +
                       sql->where_sql +
                       " AND (m.created_ms,m.id)>(SELECT c.created_ms,c.id FROM "
                       "media_item c WHERE c.id=" +
                       n + ") ORDER BY m.created_ms ASC,m.id ASC LIMIT 1",
                   ap);
  }
}

// The subtitle-ready condition reads each tested item's files, then their
// audio jobs by file: never every finished audio job of the library, which
// the stage index offers and SQLite took for each item (minutes a list at
// 100,000 items with 10,000 such jobs).
TEST_F(QueryPlanTest, TheSubtitleReadyConditionReadsAnItemsFilesFirst) {
  MediaFilter ready;
  ready.subtitle_ready = true;
  auto sql = build_media_filter_sql(ready, {});
  ASSERT_TRUE(sql.ok());
  std::string text;
  for (const auto& l :
       plan("SELECT count(*) FROM media_item m WHERE " + sql->where_sql, sql->params))
    text += l + "\n";
  EXPECT_NE(text.find("SEARCH rf USING INDEX file_media (media_id=?)"), std::string::npos) << text;
  EXPECT_NE(text.find("SEARCH ra USING INDEX job_file_stage (file_id=?"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("job_stage_digest"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvale::catalog
