// set_works_favorite's batches on a real catalogue.
#include "catalog/favorites.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "library_storage.h"
#include "support/await_task.h"

namespace corvale::catalog {
namespace {

// Runs set_works_favorite against the storage that LibraryStorage provides. The clock is shared
// with each favorite() call, so a test can move it and then look for the new time in updated_ms.
struct FavoritesFixture : testing::LibraryStorage {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);

  // The ASSERT sits in a void lambda, so a failed statement marks the test as failed but leaves
  // only the lambda; the test body runs on.
  void exec(const std::string& sql) {
    write([sql](sqlite3* db) {
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
          << sqlite3_errmsg(db);
    });
  }
  // Gives the first column of the first row, or -1 when the SQL does not prepare or yields no row,
  // so a broken query cannot pass for a count of 0.
  int64_t value(const std::string& sql) {
    return read<int64_t>([sql](sqlite3* db) -> Result<int64_t, storage::StorageError> {
      sqlite3_stmt* st = nullptr;
      int64_t v = -1;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
      return v;
    });
  }
  int64_t work(const std::string& title) {
    // The title is pasted between single quotes, so it must not contain one itself.
    exec("INSERT INTO work(title) VALUES('" + title + "')");
    return value("SELECT max(id) FROM work");
  }
  // `count` media items of `work_id`, not favourite, each at revision 1.
  void add_media(int64_t work_id, int count) {
    // The recursion's seed row is always produced, so count must be at least 1; a count of 0 would
    // still insert one item.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
         std::to_string(count) +
         ") INSERT INTO media_item(work_id,kind,title,normalized_title,favorite,created_ms,"
         "updated_ms) SELECT " +
         std::to_string(work_id) + ",'audio','t','t',0,1,1 FROM n");
  }
  WorksFavoriteOutcome favorite(int64_t work_id) {
    auto outcome =
        corvale::testing::await_on_runtime(set_works_favorite(storage(), {work_id}, true, clock));
    EXPECT_TRUE(outcome.ok());
    return outcome.ok() ? std::move(outcome).value() : WorksFavoriteOutcome{};
  }
};

TEST(SetWorksFavorite, RunsBatchesOfAtMost500UntilOneChangesFewer) {
  FavoritesFixture f;
  const int64_t big = f.work("Big");
  const int64_t exact = f.work("Exact");
  f.add_media(big, 1234);
  f.add_media(exact, 500);

  f.clock->set_ms(8000);
  auto outcome = f.favorite(big);
  EXPECT_EQ(outcome.total, 1234);
  EXPECT_EQ(outcome.batches, (std::vector<int64_t>{500, 500, 234}));
  outcome = f.favorite(exact);
  EXPECT_EQ(outcome.total, 500);
  // A full batch cannot show that the work is finished, so exactly 500 items need a second batch
  // that changes 0.
  EXPECT_EQ(outcome.batches, (std::vector<int64_t>{500, 0}));
  // 1234 + 500 = 1734. Revision 2 shows that no item was written twice.
  EXPECT_EQ(f.value("SELECT count(*) FROM media_item WHERE favorite=1 AND revision=2 AND "
                    "updated_ms=8000"),
            1734);
}

}  // namespace
}  // namespace corvale::catalog
