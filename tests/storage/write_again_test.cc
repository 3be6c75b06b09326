// A blocking write that must not be lost: a transaction that runs past its
// budget is sent again, one that overruns on every try is reported, and any
// other error is reported at once.
#include "storage/write_again.h"

#include <gtest/gtest.h>

#include "storage_test_support.h"

namespace corvale::storage {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
using VoidResult = Result<void, StorageError>;

class WriteAgainTest : public testing::OneTableStorageTest {};

TEST_F(WriteAgainTest, AnOverrunIsSentAgainAndOnlyTheLastOneIsReported) {
  struct Case {
    int overruns;  // tries in a row that run past the budget
    bool committed;
    int64_t rows;  // in the table afterwards, over all cases
  };
  for (const Case& c :
       {Case{0, true, 1}, Case{kWriteAgainTries - 1, true, 2}, Case{kWriteAgainTries, false, 2}}) {
    SCOPED_TRACE(c.overruns);
    int tries = 0;
    ::testing::internal::CaptureStderr();
    auto r = write_again(*storage_, [this, &tries, c](sqlite3* db) -> Result<int, StorageError> {
      TRY(exec_batch(db, "INSERT INTO t VALUES (1)"));
      if (++tries <= c.overruns) clock_->advance(60ms);
      return tries;
    });
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.ok(), c.committed);
    if (r.ok()) {
      EXPECT_EQ(*r, c.overruns + 1);
    } else {
      EXPECT_TRUE(r.error().is<DeadlineExceeded>());
    }
    EXPECT_EQ(tries, std::min(c.overruns + 1, kWriteAgainTries));
    // The writer still names every rollback, and each changed nothing.
    size_t logged = 0;
    for (size_t at = log.find("rolled back"); at != std::string::npos;
         at = log.find("rolled back", at + 1))
      ++logged;
    EXPECT_EQ(logged, static_cast<size_t>(std::min(c.overruns, kWriteAgainTries)));
    EXPECT_EQ(rows(), c.rows);
  }
}

TEST_F(WriteAgainTest, AnotherErrorIsNotSentAgain) {
  int tries = 0;
  auto r = write_again(*storage_, [&tries](sqlite3* db) -> VoidResult {
    ++tries;
    return exec_batch(db, "INSERT INTO missing VALUES (1)");
  });
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(tries, 1);
}

}  // namespace
}  // namespace corvale::storage
