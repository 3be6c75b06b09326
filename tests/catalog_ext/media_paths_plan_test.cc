// The media page read that the tagging pass and the filename scan share
// walks an index in id order: a page whose rows had to be sorted cost every
// row after the cursor, so a scan of the library grew with its square.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "catalog_ext/tasks.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "support/temp_dir.h"
#include "support/writer_sql.h"

namespace corvale::catalog_ext {
namespace {

// Seeds fifty media items with one file each and asks SQLite how it would run kMediaPathsSql for
// four combinations of its optional filters. Each plan must use the file_listed index and build no
// temporary tree. A real page read through read_media_path_page then checks the order of the rows
// themselves, which the plan text alone doesn't show.
TEST(MediaPathPage, PlanSortsNothing) {
  corvale::testing::TempDir dir;
  storage::StorageConfig config;
  config.read_connections = 1;
  auto opened = storage::open_storage(dir.path() + "/catalog.sqlite", config);
  ASSERT_TRUE(opened.ok()) << storage::to_string(opened.error());
  const storage::Storage s = std::move(opened).value();
  testing::writer_exec(
      s,
      "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F00',X'2F00',"
      "'r');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50) "
      "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) "
      "SELECT i,'audio','t','t',1,1 FROM n;"
      "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns) SELECT id,1,CAST(printf('%04d',id) AS BLOB),CAST(printf('%04d',id) AS BLOB),"
      "'f',1,1 FROM media_item");
  // An empty optional leaves its parameter unbound, and SQLite reads an unbound parameter as NULL.
  // The four cases so cover both filters being absent, each alone, and both together.
  struct Case {
    const char* name;
    std::optional<std::string> ids_json;
    std::optional<int64_t> root_id;
  };
  const Case cases[] = {
      {"every item", std::nullopt, std::nullopt},
      {"ids", "[3,9,27]", std::nullopt},
      {"root", std::nullopt, 1},
      {"ids and root", "[3,9,27]", 1},
  };
  for (const auto& c : cases) {
    auto plan = storage::write_transaction(
                    s,
                    [&](sqlite3* db) -> Result<std::string, storage::StorageError> {
                      auto st = TRY(storage::Statement::prepare(
                          db, std::string("EXPLAIN QUERY PLAN ") + kMediaPathsSql));
                      st.bind(1, int64_t{10});
                      if (c.ids_json) st.bind(2, std::string_view(*c.ids_json));
                      if (c.root_id) st.bind(3, *c.root_id);
                      st.bind(4, int64_t{256});
                      // Column 3 of EXPLAIN QUERY PLAN is the readable detail. Each step becomes
                      // one line here, so the searches below cover the whole plan and a failure
                      // can print it.
                      std::string text;
                      while (TRY(st.step())) text += TRY(st.text(3)) + "\n";
                      return text;
                    },
                    testing::kFixtureWriteBudget)
                    .wait();
    ASSERT_TRUE(plan.ok()) << c.name;
    // SQLite names a temporary B-tree in the plan when it has to sort rows for an ORDER BY.
    EXPECT_EQ(plan->find("TEMP B-TREE"), std::string::npos) << c.name << ":\n" << *plan;
    // A walk of another table in rowid order could also avoid the sort, so the index is checked by
    // name.
    EXPECT_NE(plan->find("INDEX file_listed"), std::string::npos) << c.name << ":\n" << *plan;
  }
  // The pages still come in ascending id order, also across the cursor.
  auto page = storage::write_transaction(
                  s, [](sqlite3* db) { return read_media_path_page(db, std::nullopt, 1, 40, 256); },
                  testing::kFixtureWriteBudget)
                  .wait();
  ASSERT_TRUE(page.ok());
  std::vector<int64_t> ids;
  for (const auto& row : *page) ids.push_back(row.media_id);
  // The cursor 40 is exclusive: of ids 1 to 50 it leaves 41 to 50, ten rows, well below the limit
  // of 256.
  EXPECT_EQ(ids, (std::vector<int64_t>{41, 42, 43, 44, 45, 46, 47, 48, 49, 50}));
}

}  // namespace
}  // namespace corvale::catalog_ext
