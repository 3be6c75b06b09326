// A command's write awaited from a task: a transaction that runs past its
// budget is made again, and one that overruns on every try is reported,
// never silently dropped.
#include "storage/awaited.h"

#include <gtest/gtest.h>

#include "storage_test_support.h"
#include "support/await_task.h"

namespace corvale::storage {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
using VoidResult = Result<void, StorageError>;

class AwaitedWriteTest : public testing::OneTableStorageTest {};

TEST_F(AwaitedWriteTest, AnOverrunIsMadeAgainAndOnlyTheLastOneIsReported) {
  struct Case {
    int overruns;  // tries in a row that run past the budget
    bool committed;
    int64_t rows;
  };
  for (const Case& c : {Case{0, true, 1}, Case{kCatalogueWriteTries - 1, true, 2},
                        Case{kCatalogueWriteTries, false, 2}}) {
    SCOPED_TRACE(c.overruns);
    auto tries = std::make_shared<int>(0);
    auto write =
        catalogue_write_again(*storage_, [this, tries, c](sqlite3* db) -> Result<int, StorageError> {
          TRY(exec_batch(db, "INSERT INTO t VALUES (1)"));
          if (++*tries <= c.overruns) clock_->advance(60ms);
          return *tries;
        });
    auto r = corvale::testing::await_on_runtime(std::move(write));
    ASSERT_EQ(r.ok(), c.committed);
    if (r.ok()) {
      EXPECT_EQ(*r, c.overruns + 1);
    } else {
      EXPECT_TRUE(r.error().is<DeadlineExceeded>());
    }
    EXPECT_EQ(*tries, std::min(c.overruns + 1, kCatalogueWriteTries));
    // Each overrun was rolled back: one row a committed write.
    EXPECT_EQ(rows(), c.rows);
  }
}

TEST_F(AwaitedWriteTest, AnotherErrorIsNotMadeAgain) {
  auto tries = std::make_shared<int>(0);
  auto write = catalogue_write_again(*storage_, [tries](sqlite3* db) -> VoidResult {
    ++*tries;
    return exec_batch(db, "INSERT INTO missing VALUES (1)");
  });
  auto r = corvale::testing::await_on_runtime(std::move(write));
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(*tries, 1);
}

}  // namespace
}  // namespace corvale::storage
