/*
 * Exercises the single writer thread behind write_transaction: commit and rollback, the time
 * budget, the queue, and shutdown. A closure is sent with submit(), or with wait() to block for
 * its result, and runs on the writer thread inside a transaction. Time comes from a clock that the
 * tests move themselves, so overruns need no sleeping. Tests that depend on the order of jobs
 * first hold the writer inside a Gate job, then queue work behind it and release it. What was
 * committed is counted through a separate read connection.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <future>
#include <thread>

#include "storage/storage.h"
#include "storage_test_support.h"

namespace corvale::storage {
namespace {

using testing::exec_ok;
using testing::TempFolder;
using testing::TickingClock;
using namespace std::chrono_literals;

using VoidResult = Result<void, StorageError>;

class WriterTest : public ::testing::Test {
 protected:
  void open(StorageConfig config = {}) {
    // A clock chosen by the test is kept; an unset one or the system clock is replaced by the
    // manual one. Time then stands still unless a test advances it, so a slow machine cannot cause
    // an overrun.
    if (!config.clock || config.clock == system_clock()) config.clock = clock_;
    auto s = open_storage(tmp_.file("catalog.sqlite"), config);
    ASSERT_TRUE(s.ok()) << to_string(s.error());
    storage_.emplace(std::move(s).value());
    auto made = write_transaction(*storage_, [](sqlite3* db) -> VoidResult {
                  return exec_batch(db, "CREATE TABLE t (x INTEGER) STRICT");
                }).wait();
    ASSERT_TRUE(made.ok());
  }
  int64_t rows() {
    // Counts over a pooled read connection, not the writer's own, so uncommitted rows do not show
    // up here.
    auto lease = lease_read_connection(storage_->read_pool(), "WriterTest.rows");
    EXPECT_TRUE(lease.ok());
    return *query_int64(lease->connection(), "SELECT count(*) FROM t");
  }
  VoidResult insert(int x) {
    return write_transaction(*storage_,
                             [x](sqlite3* db) -> VoidResult {
                               return exec_batch(
                                   db, "INSERT INTO t VALUES (" + std::to_string(x) + ")");
                             })
        .wait();
  }

  // Members are destroyed in reverse order, so the folder must stay first: storage_ lets go of the
  // database before its directory is removed.
  TempFolder tmp_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::optional<Storage> storage_;
};

TEST_F(WriterTest, ValueOfTheClosureComesBackAfterCommit) {
  open();
  auto id = write_transaction(*storage_, [](sqlite3* db) -> Result<int64_t, StorageError> {
              TRY(exec_batch(db, "INSERT INTO t VALUES (7)"));
              return sqlite3_last_insert_rowid(db);
            }).wait();
  ASSERT_TRUE(id.ok());
  // This is the row id, not the inserted 7: the first row of an empty table gets 1.
  EXPECT_EQ(*id, 1);
  EXPECT_EQ(rows(), 1);
}

TEST_F(WriterTest, OverrunBetweenStatementsRollsBackAndTheNextJobCommits) {
  open();
  auto r = write_transaction(*storage_, [this](sqlite3* db) -> VoidResult {
             TRY(exec_batch(db, "INSERT INTO t VALUES (1)"));
             // The closure still returns success after this. 60 ms is past the default 50 ms, so
             // the overrun has to be noticed after the closure ends and before the commit.
             clock_->advance(60ms);
             return {};
           }).wait();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), StorageError{DeadlineExceeded{}});
  EXPECT_EQ(to_string(r.error()), "transaction exceeded its 50ms SQL budget; rolled back");
  EXPECT_EQ(rows(), 0);
  // The clock is not set back, so this commits only if each job's budget is counted from its own
  // start.
  EXPECT_TRUE(insert(2).ok());
  EXPECT_EQ(rows(), 1);
}

TEST_F(WriterTest, LongBudgetAllowsWhatTheDefaultRefusesAndKeepsThe50msText) {
  open();
  auto slow = [this](std::chrono::milliseconds spent) {
    return [this, spent](sqlite3* db) -> VoidResult {
      TRY(exec_batch(db, "INSERT INTO t VALUES (1)"));
      clock_->advance(spent);
      return {};
    };
  };
  // 400 ms fits the long budget and 500 ms below does not, while the default would refuse both.
  // The error text is fixed and does not follow the budget in use.
  EXPECT_TRUE(write_transaction(*storage_, slow(400ms), kLongWriteBudget).wait().ok());
  auto over = write_transaction(*storage_, slow(500ms), kLongWriteBudget).wait();
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(to_string(over.error()), "transaction exceeded its 50ms SQL budget; rolled back");
  EXPECT_EQ(rows(), 1);
}

TEST_F(WriterTest, StatementAfterTheDeadlineIsInterrupted) {
  open();
  std::optional<StorageError> seen_inside;
  auto r = write_transaction(*storage_, [&](sqlite3* db) -> VoidResult {
             TRY(exec_batch(db, "INSERT INTO t VALUES (1)"));
             clock_->advance(51ms);
             auto second = exec_batch(
                 db,
                 "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c LIMIT 100000) "
                 "INSERT INTO t SELECT i FROM c");
             // Written on the writer thread and read here only after wait() has returned. The
             // closure sees SQLite's plain SQLITE_INTERRUPT, while the requester is told
             // DeadlineExceeded.
             if (!second.ok()) seen_inside = second.error();
             return second;
           }).wait();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is<DeadlineExceeded>()) << to_string(r.error());
  ASSERT_TRUE(seen_inside.has_value());
  EXPECT_EQ(seen_inside->get_if<Sqlite>()->error.code, SQLITE_INTERRUPT);
  EXPECT_EQ(rows(), 0);
}

TEST(WriterRunaway, ARunawayRecursiveQueryIsStoppedNearTheDeadline) {
  TempFolder tmp;
  StorageConfig config;
  // A manual clock would never reach the deadline here, because nothing could advance it while the
  // statement is running. This clock moves each time it is read.
  auto ticking = std::make_shared<TickingClock>();
  config.clock = ticking;
  auto s = open_storage(tmp.file("catalog.sqlite"), config);
  ASSERT_TRUE(s.ok()) << to_string(s.error());
  // Each clock read is 1 ms: the handler stops the query after about 50
  // checks of 1000 instructions, long before the endless CTE would end.
  auto r = write_transaction(*s, [](sqlite3* db) -> VoidResult {
             return exec_batch(db,
                               "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c) "
                               "SELECT count(*) FROM c");
           }).wait();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is<DeadlineExceeded>()) << to_string(r.error());
}

TEST_F(WriterTest, InterruptNotCausedByTheBudgetStaysASqliteError) {
  open();
  auto r = write_transaction(*storage_, [](sqlite3* db) -> VoidResult {
             // A function that interrupts its own statement, well inside the budget.
             sqlite3_create_function(
                 db, "interrupt_now", 0, SQLITE_UTF8, db,
                 [](sqlite3_context* ctx, int, sqlite3_value**) {
                   // The user data is the db pointer given at registration. The clock has not
                   // moved, so the interrupt must not be taken for an overrun and has to stay an
                   // SQLite error with its code.
                   sqlite3_interrupt(static_cast<sqlite3*>(sqlite3_user_data(ctx)));
                   sqlite3_result_int(ctx, 1);
                 },
                 nullptr, nullptr);
             return exec_batch(db,
                               "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c "
                               "LIMIT 100000) INSERT INTO t SELECT interrupt_now() FROM c");
           }).wait();
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().is<Sqlite>()) << to_string(r.error());
  EXPECT_EQ(r.error().get_if<Sqlite>()->error.code, SQLITE_INTERRUPT);
  EXPECT_EQ(rows(), 0);
}

TEST_F(WriterTest, ClosureErrorComesBackUnchangedAfterRollback) {
  open();
  const StorageError cases[] = {StorageError{StaleLease{}}, Refusal{"NO_CIRCLE"},
                                StorageError{sqlite_no_row()}};
  for (const auto& expected : cases) {
    auto r = write_transaction(*storage_, [&](sqlite3* db) -> VoidResult {
               // Two rows are written before the failure so that the rollback has something to
               // undo. The count after the loop covers all three cases at once.
               TRY(exec_batch(db, "INSERT INTO t VALUES (1), (2)"));
               return Err{expected};
             }).wait();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), expected);
  }
  EXPECT_EQ(rows(), 0);
}

TEST_F(WriterTest, AThrowingClosureIsTaskPanickedAndLaterJobsRun) {
  open();
  auto r = write_transaction(*storage_, [](sqlite3* db) -> VoidResult {
             TRY(exec_batch(db, "INSERT INTO t VALUES (1)"));
             // The exception must not escape the writer thread, which would end the process. It
             // becomes an error result, and the insert below shows that the thread still serves
             // jobs.
             throw std::runtime_error("boom");
           }).wait();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()), "writer task panicked; its transaction was rolled back");
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(insert(1).ok());
  EXPECT_EQ(rows(), 1);
}

// Holds the writer inside a job until release() is called.
class Gate {
 public:
  // Good for one run only, since a promise can be set just once. The job captures this, so the
  // Gate must outlive it.
  std::function<VoidResult(sqlite3*)> job() {
    return [this](sqlite3*) -> VoidResult {
      entered_.set_value();
      released_.wait();
      return {};
    };
  }
  void wait_entered() { entered_.get_future().wait(); }
  void release() { release_.set_value(); }

 private:
  std::promise<void> entered_;
  std::promise<void> release_;
  // Must be declared after release_, because its initializer uses that promise and members are
  // initialized in order of declaration.
  std::shared_future<void> released_ = release_.get_future().share();
};

TEST_F(WriterTest, AJobWhoseRequesterHasGoneIsSkipped) {
  open();
  Gate gate;
  auto blocker = write_transaction(*storage_, gate.job(), 10s).submit();
  ASSERT_TRUE(blocker.ok());
  // From here on the writer is known to be busy, so whatever is submitted next stays in the queue
  // until the release.
  gate.wait_entered();
  std::atomic<bool> ran{false};
  {
    auto dropped = write_transaction(*storage_, [&](sqlite3* db) -> VoidResult {
                     ran = true;
                     return exec_batch(db, "INSERT INTO t VALUES (1)");
                   }).submit();
    ASSERT_TRUE(dropped.ok());
  }  // the requester goes before the writer takes the job
  gate.release();
  EXPECT_TRUE(std::move(blocker).value().get().ok());
  // This job is queued behind the dropped one. Once it has been answered the writer has passed the
  // dropped job, and only then does checking `ran` prove anything.
  EXPECT_TRUE(insert(2).ok());
  EXPECT_FALSE(ran);
  EXPECT_EQ(rows(), 1);
}

TEST_F(WriterTest, AFullQueueMakesTheNextSubmitterWaitInsteadOfRefusing) {
  StorageConfig config;
  config.writer_queue_capacity = 2;
  open(config);
  Gate gate;
  auto blocker = write_transaction(*storage_, gate.job(), 10s).submit();
  ASSERT_TRUE(blocker.ok());
  // The blocker has left the queue once it is running, so both slots are free for the two jobs
  // below and the third submitter meets a full queue.
  gate.wait_entered();
  std::vector<PendingWrite<void>> queued;
  for (int i = 0; i < 2; ++i) {
    auto p = write_transaction(*storage_, [i](sqlite3* db) -> VoidResult {
               return exec_batch(db, "INSERT INTO t VALUES (" + std::to_string(i) + ")");
             }).submit();
    ASSERT_TRUE(p.ok());
    queued.push_back(std::move(p).value());
  }
  std::atomic<bool> submitted{false};
  std::thread third([&] {
    auto r = write_transaction(*storage_, [](sqlite3* db) -> VoidResult {
               return exec_batch(db, "INSERT INTO t VALUES (99)");
             }).wait();
    submitted = true;
    EXPECT_TRUE(r.ok());
  });
  EXPECT_FALSE(submitted);  // it cannot have been answered: the writer is held
  gate.release();
  third.join();
  EXPECT_TRUE(submitted);
  for (auto& p : queued) EXPECT_TRUE(std::move(p).get().ok());
  EXPECT_TRUE(std::move(blocker).value().get().ok());
  // The values 0, 1 and 99; the blocker writes nothing.
  EXPECT_EQ(rows(), 3);
}

TEST_F(WriterTest, CloseRunsQueuedJobsInOrderAndRefusesLaterOnes) {
  open();
  Gate gate;
  auto blocker = write_transaction(*storage_, gate.job(), 10s).submit();
  ASSERT_TRUE(blocker.ok());
  gate.wait_entered();
  std::vector<PendingWrite<int64_t>> queued;
  for (int i = 1; i <= 3; ++i) {
    auto p = write_transaction(*storage_, [i](sqlite3* db) -> Result<int64_t, StorageError> {
               TRY(exec_batch(db, "INSERT INTO t VALUES (" + std::to_string(i) + ")"));
               return sqlite3_last_insert_rowid(db);
             }).submit();
    ASSERT_TRUE(p.ok());
    queued.push_back(std::move(p).value());
  }
  Storage keep = *storage_;
  // Closing has to let the queued jobs finish, and the gate still holds the writer. It runs on a
  // thread of its own so that this one stays free to open the gate.
  std::thread closer([&] { close_storage(*storage_); });
  // Once the queue's sending end is gone, a later submission fails.
  while (keep.engine().writer_queue.lock()->has_value()) std::this_thread::yield();
  auto later = write_transaction(keep, [](sqlite3*) -> VoidResult { return {}; }).wait();
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), StorageError{Closed{}});
  gate.release();
  closer.join();
  for (int i = 0; i < 3; ++i) {
    auto r = std::move(queued[i]).get();
    ASSERT_TRUE(r.ok()) << to_string(r.error());
    // Row ids are handed out in order of insertion, so ids 1, 2 and 3 for the jobs at 0, 1 and 2
    // show that they ran in the order queued.
    EXPECT_EQ(*r, i + 1);
  }
}

TEST_F(WriterTest, APoisonedQueueLockRefusesSubmissions) {
  open();
  storage_->engine().writer_queue.poison();
  auto r = insert(1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), StorageError{Poisoned{}});
}

TEST_F(WriterTest, TheWriterThreadHasItsName) {
  open();
  auto name = write_transaction(*storage_, [](sqlite3*) -> Result<std::string, StorageError> {
                char buf[32] = {};
                pthread_getname_np(pthread_self(), buf, sizeof buf);
                return std::string(buf);
              }).wait();
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(*name, kWriterThreadOsName);
  // Linux limits a thread name to 15 characters and a terminating zero, so the system's name is
  // the first 15 characters of the full one.
  EXPECT_EQ(std::string(kWriterThreadName).substr(0, 15), *name);
}

TEST_F(WriterTest, DroppingTheLastHandleInsideAJobDoesNotDeadlock) {
  open();
  // Taken before storage_ is reset, because there is no handle to ask afterwards. The shared
  // pointer keeps the mutex and condition variable alive beyond the engine.
  std::shared_ptr<WriterDone> done = storage_->writer_done();
  std::promise<void> handle_dropped;
  auto waited = handle_dropped.get_future().share();
  auto r = write_transaction(*storage_, [waited, keep = *storage_](sqlite3*) -> VoidResult {
             waited.wait();
             return {};
           }).submit();
  ASSERT_TRUE(r.ok());
  // The job is still waiting or not yet started, so the copy in its closure is now the last
  // handle. Setting the promise earlier could let the job end first and miss the case under test.
  storage_.reset();
  handle_dropped.set_value();
  // The job's closure held the last copy: the engine closes on the writer
  // thread, which lets itself go instead of joining itself.
  EXPECT_TRUE(std::move(r).value().get().ok());
  {
    std::unique_lock<std::mutex> g(done->mutex);
    // The predicate also covers a writer that reported its end before this wait began.
    done->cv.wait(g, [&] { return done->flag.has_value(); });
    EXPECT_FALSE(*done->flag);
  }
  // The writer released its share of the lock before reporting its end.
  auto again = open_storage(tmp_.file("catalog.sqlite"), StorageConfig{});
  EXPECT_TRUE(again.ok()) << to_string(again.error());
}

}  // namespace
}  // namespace corvale::storage
