/*
 * Tests how read connections are lent out, awaited, timed out and taken back, and what the pool
 * writes to its log. The fixture opens an engine on a clock that moves when told to, so logged
 * durations are exact and its tests need not sleep. Destroying a lease returns its connection, and
 * that is when an open transaction is rolled back and a slow or busy read is logged; the braces in
 * the tests therefore fix the order of events. The last tests hand closures to the blocking
 * threads and check how results, exceptions and nested waits come back.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "storage/read_pool.h"
#include "storage/storage.h"
#include "storage_test_support.h"

namespace corvale::storage {
namespace {

using testing::lines_of;
using testing::TempFolder;
using namespace std::chrono_literals;

class ReadPoolTest : public ::testing::Test {
 protected:
  // Must run before pool() or lease(), which use the engine without checking that it is there. The
  // test's clock replaces whatever clock the given settings carry.
  void open(StorageConfig config = {}) {
    config.clock = clock_;
    auto s = open_storage(tmp_.file("catalog.sqlite"), config);
    ASSERT_TRUE(s.ok()) << to_string(s.error());
    storage_.emplace(std::move(s).value());
  }
  // Gives a reference to the engine's own pointer; a test that needs the pool for longer copies
  // it.
  const std::shared_ptr<ReadPool>& pool() { return storage_->read_pool(); }
  std::string log_path() { return tmp_.file("catalog.sqlite.reads.log"); }
  ReadLease lease(ReadLabel label) {
    auto l = lease_read_connection(pool(), label);
    EXPECT_TRUE(l.ok()) << to_string(l.error());
    return std::move(l).value();
  }

  // Members are destroyed in reverse order, so the engine goes first, while the folder and the
  // clock are still there.
  TempFolder tmp_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1'700'000'000'123);
  std::optional<Storage> storage_;
};

TEST_F(ReadPoolTest, LeasesAreNumberedFromOneAndTheLastReturnedIsHandedOutFirst) {
  open();
  sqlite3* first_conn;
  {
    ReadLease a = lease("ReadPoolTest.a");
    EXPECT_EQ(a.id(), 1u);
    ReadLease b = lease("ReadPoolTest.b");
    EXPECT_EQ(b.id(), 2u);
    // Keeps b's connection, the first of the two to come back.
    first_conn = b.connection();
  }  // b returns before a
  ReadLease c = lease("ReadPoolTest.c");
  EXPECT_EQ(c.id(), 3u);
  EXPECT_NE(c.connection(), first_conn);  // a came back last
  // The pool holds six connections by default, and c has one of them.
  EXPECT_EQ(pool()->idle_count(), 5u);
}

TEST_F(ReadPoolTest, ReadConnectionsCannotWrite) {
  open();
  ReadLease l = lease("ReadPoolTest.query_only");
  auto r = exec_batch(l.connection(), "CREATE TABLE nope (x INTEGER)");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is<Sqlite>());
}

TEST_F(ReadPoolTest, ExhaustedPoolTimesOutAtTheCheckoutLimit) {
  StorageConfig config;
  // With no time to wait, the seventh lease fails at once; the clock does not move by itself, so a
  // longer limit would not run out.
  config.checkout_timeout = 0ms;
  open(config);
  std::vector<ReadLease> held;
  for (int i = 0; i < 6; ++i) held.push_back(lease("ReadPoolTest.hold"));
  auto seventh = lease_read_connection(pool(), "ReadPoolTest.seventh");
  ASSERT_FALSE(seventh.ok());
  EXPECT_EQ(seventh.error(), StorageError{ReaderTimeout{}});
  EXPECT_EQ(to_string(seventh.error()), "read connection pool checkout timed out");
  // A timeout does no harm to the pool: as soon as one connection is back, the same request
  // succeeds.
  held.pop_back();
  EXPECT_TRUE(lease_read_connection(pool(), "ReadPoolTest.seventh").ok());
}

TEST(ReadPoolWait, AWaitingLeaseTimesOutWithTheRealClock) {
  TempFolder tmp;
  StorageConfig config;
  // One connection, so a single lease empties the pool. No clock is set here, unlike in the
  // fixture.
  config.read_connections = 1;
  config.checkout_timeout = 20ms;  // a short real limit: the only real wait of the suite
  auto s = open_storage(tmp.file("catalog.sqlite"), config);
  ASSERT_TRUE(s.ok());
  auto held = lease_read_connection(s->read_pool(), "ReadPoolWait.held");
  ASSERT_TRUE(held.ok());
  auto waiting = lease_read_connection(s->read_pool(), "ReadPoolWait.waiting");
  ASSERT_FALSE(waiting.ok());
  EXPECT_TRUE(waiting.error().is<ReaderTimeout>());
}

TEST_F(ReadPoolTest, AWaitingLeaseGetsTheConnectionThatComesBack) {
  open();  // 3 s checkout, on a clock that does not move: only a return ends the wait
  std::vector<ReadLease> held;
  for (int i = 0; i < 6; ++i) held.push_back(lease("ReadPoolTest.hold"));
  sqlite3* returning = held.back().connection();
  std::optional<Result<ReadLease, StorageError>> got;
  // The thread may ask before or after the connection is returned. Either way it is the one
  // connection that can be free, so the result does not depend on timing.
  std::thread waiter([&] { got.emplace(lease_read_connection(pool(), "ReadPoolTest.waiter")); });
  held.pop_back();
  // "got" has no lock of its own; it may be read once the thread has been joined.
  waiter.join();
  ASSERT_TRUE(got->ok());
  EXPECT_EQ((*got)->connection(), returning);
}

TEST_F(ReadPoolTest, CloseWakesWaitersAndLeasesStillOutCloseTheirConnections) {
  open();
  std::vector<ReadLease> held;
  for (int i = 0; i < 6; ++i) held.push_back(lease("ReadPoolTest.hold"));
  std::optional<Result<ReadLease, StorageError>> got;
  std::thread waiter([&] { got.emplace(lease_read_connection(pool(), "ReadPoolTest.waiter")); });
  // A copy of the pointer, so the pool can still be asked after the engine has been closed.
  auto keep_pool = pool();
  close_storage(*storage_);
  waiter.join();
  ASSERT_FALSE(got->ok());
  EXPECT_EQ(to_string(got->error()), "storage has shut down");
  held.clear();
  // Connections that come back after the close are not put among the idle ones, where nobody could
  // lease them again.
  EXPECT_EQ(keep_pool->idle_count(), 0u);
  EXPECT_EQ(lease_read_connection(keep_pool, "later").error(), StorageError{Closed{}});
}

TEST_F(ReadPoolTest, PoisonedIdleLockRefusesLeases) {
  open();
  pool()->poison_idle_lock();
  auto r = lease_read_connection(pool(), "ReadPoolTest.poisoned");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()), "storage synchronization state is poisoned");
}

TEST_F(ReadPoolTest, SlowReadIsLoggedFromTwoSeconds) {
  open();
  {
    ReadLease l = lease("ReadPoolTest.quick");
    // One millisecond short of the limit. The log file is not even created until there is a line
    // to write.
    clock_->advance(1999ms);
  }
  EXPECT_FALSE(std::filesystem::exists(log_path()));
  {
    ReadLease l = lease("corvale::commands::catalog::list_media_db");
    // The limit itself counts as slow. The line holds the clock's time at the return, the kind,
    // the duration and the label.
    clock_->advance(2000ms);
  }
  auto lines = lines_of(log_path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::to_string(clock_->now_ms()) +
                          " slow-read 2000 ms corvale::commands::catalog::list_media_db");
}

TEST_F(ReadPoolTest, BusyStatementOnReturnIsLoggedOnce) {
  open();
  sqlite3_stmt* s1 = nullptr;
  sqlite3_stmt* s2 = nullptr;
  {
    ReadLease l = lease("ReadPoolTest.busy");
    const char* sql = "SELECT name FROM sqlite_schema";
    ASSERT_EQ(sqlite3_prepare_v2(l.connection(), sql, -1, &s1, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(l.connection(), sql, -1, &s2, nullptr), SQLITE_OK);
    // A statement that has returned a row and was not reset or finalized keeps the connection
    // busy. Two are left like that, to show that the line is written per return and not per
    // statement.
    ASSERT_EQ(sqlite3_step(s1), SQLITE_ROW);
    ASSERT_EQ(sqlite3_step(s2), SQLITE_ROW);
  }
  // The lease is gone, but its connection was not closed, so the statements can still be finalized
  // here.
  sqlite3_finalize(s1);
  sqlite3_finalize(s2);
  auto lines = lines_of(log_path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::to_string(clock_->now_ms()) + " busy-on-return 0 ms ReadPoolTest.busy");
}

TEST_F(ReadPoolTest, LongLeaseIsReportedStillReadingOnceAtTheNextCheckout) {
  open();
  std::optional<ReadLease> stuck(lease("ReadPoolTest.stuck"));
  clock_->advance(30s);
  { ReadLease other = lease("ReadPoolTest.other"); }
  { ReadLease again = lease("ReadPoolTest.again"); }
  // The first of the two checkouts reported the stuck lease, and the second did not repeat it. The
  // return now adds its own slow-read line; the two short leases took 0 ms and add none.
  stuck.reset();
  auto lines = lines_of(log_path());
  ASSERT_EQ(lines.size(), 2u);
  const std::string ms = std::to_string(clock_->now_ms());
  EXPECT_EQ(lines[0], ms + " still-reading 30000 ms ReadPoolTest.stuck");
  EXPECT_EQ(lines[1], ms + " slow-read 30000 ms ReadPoolTest.stuck");
}

TEST_F(ReadPoolTest, OpenTransactionIsRolledBackOnReturnAndTheConnectionReused) {
  open();
  sqlite3* conn;
  {
    ReadLease l = lease("ReadPoolTest.tx");
    conn = l.connection();
    ASSERT_TRUE(exec_batch(conn, "BEGIN").ok());
    // A plain BEGIN takes no lock yet; this read is what starts the snapshot. If it stayed open,
    // the next user of the connection would go on reading old data.
    ASSERT_TRUE(query_int64(conn, "SELECT count(*) FROM sqlite_schema").ok());
  }
  ReadLease again = lease("ReadPoolTest.tx2");
  // The connection returned last is lent first, so this is the one that had the transaction.
  EXPECT_EQ(again.connection(), conn);
  EXPECT_TRUE(in_autocommit(conn));
}

TEST_F(ReadPoolTest, ReadsLogMovesToOldAboveTheLimit) {
  open();
  struct Case {
    size_t existing;
    bool rotated;
  };
  // A log of exactly the limit is still appended to; one byte more moves it aside before the new
  // line is written.
  for (const Case c : {Case{kReadsLogLimit, false}, Case{kReadsLogLimit + 1, true}}) {
    std::filesystem::remove(log_path() + ".old");
    { std::ofstream(log_path(), std::ios::trunc) << std::string(c.existing, 'x'); }
    { std::ofstream(log_path() + ".old") << "previous"; }
    {
      ReadLease l = lease("ReadPoolTest.rotate");
      // Two seconds make the lease slow, so its return writes the one line that brings the size
      // check about.
      clock_->advance(2s);
    }
    if (c.rotated) {
      // The former log has replaced the older "previous" file as a whole, and the new log begins
      // with the new line.
      EXPECT_EQ(std::filesystem::file_size(log_path() + ".old"), c.existing);
      EXPECT_EQ(lines_of(log_path()).size(), 1u);
    } else {
      EXPECT_EQ(testing::read_file(log_path() + ".old"), "previous");
      EXPECT_GT(std::filesystem::file_size(log_path()), c.existing);
    }
  }
}

TEST_F(ReadPoolTest, ConcurrentLoggersLoseNoLines) {
  open();
  // Start near the limit so that the threads rotate while others append.
  { std::ofstream(log_path()) << std::string(kReadsLogLimit - 10, 'x') << '\n'; }
  clock_->advance(5s);
  std::vector<std::thread> threads;
  std::atomic<int> done{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto l = lease_read_connection(pool(), "ReadPoolTest.concurrent");
        ASSERT_TRUE(l.ok());
        sqlite3_stmt* s = nullptr;
        // Two rows and a single step, so the statement is unfinished when the lease ends and each
        // round writes one busy line.
        sqlite3_prepare_v2(l->connection(), "SELECT 1 UNION ALL SELECT 2", -1, &s, nullptr);
        sqlite3_step(s);
        // A lease that was moved from returns nothing. If it did, the rounds would write more than
        // one line each and the total would be off.
        ReadLease taken = std::move(l).value();
        { ReadLease returning = std::move(taken); }  // busy-on-return line
        sqlite3_finalize(s);
        ++done;
      }
    });
  }
  for (auto& t : threads) t.join();
  size_t count = 0;
  for (const std::string& f : {log_path(), log_path() + ".old"})
    for (const auto& line : lines_of(f))
      if (line.find("busy-on-return") != std::string::npos) ++count;
  // Six threads of 20 rounds make 120 lines. Both files are counted because the log starts just
  // under the limit and is moved aside on the way. A second move would replace the .old file, so
  // the 120 lines have to fit below the limit.
  EXPECT_EQ(count, 120u);
}

TEST_F(ReadPoolTest, RunStorageTaskHandsThePoolToTheClosureOnABlockingThread) {
  open();
  auto caller = std::this_thread::get_id();
  auto f = run_storage_task(
      *storage_, [caller](const std::shared_ptr<ReadPool>& pool) -> Result<int64_t, StorageError> {
        // Reports a wrong thread as an error value, which then fails the check on the result; its
        // type is of no importance here.
        if (std::this_thread::get_id() == caller)
          return Err{StorageError{InvalidSchema{"same thread"}}};
        auto lease = TRY(lease_read_connection(pool, "ReadPoolTest.task"));
        return query_int64(lease.connection(), "PRAGMA user_version");
      });
  auto r = f.get();
  ASSERT_TRUE(r.ok()) << to_string(r.error());
  EXPECT_EQ(*r, kSupportedSchemaVersion);

  auto failing = run_storage_task(
      *storage_, [](const std::shared_ptr<ReadPool>&) -> Result<int, StorageError> {
        // The exception does not come out of get(): it is caught around the task and turned into
        // an error that keeps its message.
        throw std::runtime_error("reader broke");
      });
  auto e = failing.get();
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(to_string(e.error()), "blocking task failed: task panicked: reader broke");
}

// A task of the pool that asks the pool for more work and waits would hang
// once every thread does so; debug builds stop at the first such wait and
// release builds run the inner work on the waiting thread.
TEST_F(ReadPoolTest, APoolTaskNeverWaitsOnThePool) {
  // The engine has threads running, and a plain fork copies just the calling one. This style runs
  // the test binary anew for the death check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  open();
  auto nested = [this] {
    return run_storage_task(
               *storage_,
               [this](const std::shared_ptr<ReadPool>&) -> Result<bool, StorageError> {
                 EXPECT_TRUE(on_blocking_pool());
                 auto inner = run_storage_task(
                     *storage_,
                     [](const std::shared_ptr<ReadPool>& pool) -> Result<bool, StorageError> {
                       auto lease = TRY(lease_read_connection(pool, "ReadPoolTest.in"));
                       // Run on the waiting thread, the inner work is still on a thread of the
                       // pool, so true is expected.
                       return on_blocking_pool();
                     });
                 return inner.get();
               })
        .get();
  };
  // The test's own thread is not part of the pool, so the outer get() may wait; the inner one is
  // the wait under test.
  EXPECT_FALSE(on_blocking_pool());
#ifndef NDEBUG
  EXPECT_DEATH(nested(), "a catalogue pool task waits on the catalogue pool");
#else
  auto r = nested();
  ASSERT_TRUE(r.ok()) << to_string(r.error());
  EXPECT_TRUE(*r);
#endif
}

}  // namespace
}  // namespace corvale::storage
