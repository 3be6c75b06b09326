/*
 * Checks how waiting codes are read and the two ways a code leaves the queue without an answer,
 * cancel and fail_current. A test writes rows with SQL, sets a starting status, runs the service
 * call to its end, and then compares the rows left, the service's own status and the statuses it
 * published. Triggers that abort a write bring about the failure paths, in which the queue must
 * keep its rows. Times are compared exactly with now(), which works because the clock does not
 * move by itself.
 */
#include "dlsite/fetch_queue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dlsite/store_failure.h"
#include "dlsite/store_outcomes.h"
#include "records/error_text.h"
#include "service_fixture.h"

namespace corvale::dlsite {
namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::storage_error_text;
using records::DlsiteState;
using records::DlsiteStatus;
using testing::ServiceCatalogue;
using testing::sql_text;
using testing::status_of;
using Lines = std::vector<std::string>;

// The answer a code is given up on in these tests.
StoreFailure http_500() { return StoreFailure{store_failure::Answer{"HTTP_500"}}; }

// head and length read through the store functions, while queue_rows and work_rows read the tables
// directly, so neither way of reading vouches for itself.
class FetchQueue : public ServiceCatalogue {
 protected:
  // A failed read and an empty queue both give nothing, but the failed read also fails the test.
  // This lets drain end instead of reading on after an error.
  std::optional<QueueHead> head() {
    auto r = await_on_runtime(store::head(storage()));
    EXPECT_TRUE(r.ok()) << storage_error_text(r.error());
    return r.ok() ? *r : std::nullopt;
  }
  // After a failed read 999 is returned, a length that no test here expects, so the comparison
  // fails too.
  uint64_t length() {
    auto r = await_on_runtime(store::queue_len(storage()));
    EXPECT_TRUE(r.ok()) << storage_error_text(r.error());
    return r.ok() ? *r : 999;
  }
  // Codes in the order the head reads them, taking each out in turn.
  Lines drain() {
    // The length is read while the head is still in the queue, so two waiting codes give "/2" and
    // then "/1".
    Lines out;
    while (auto h = head()) {
      out.push_back(h->code + "/" + std::to_string(h->length));
      exec("DELETE FROM dlsite_queue WHERE code=" + sql_text(h->code));
    }
    return out;
  }
  Lines work_rows() {
    return lines("SELECT code,state,fetched_ms FROM dlsite_work ORDER BY code");
  }
  Lines queue_rows() { return lines("SELECT code FROM dlsite_queue ORDER BY queued_ms,rowid"); }
  void refuse(const std::string& table, const std::string& event) {
    // ABORT undoes the refused statement, and its text is what the tests look for in the error.
    // The trigger is named after the table alone, so a test can refuse one event per table.
    exec("CREATE TRIGGER refuse_" + table + " BEFORE " + event + " ON " + table +
         " BEGIN SELECT RAISE(ABORT,'refused by test'); END");
  }
};

TEST_F(FetchQueue, EmptyQueueHasNoHeadAndLengthZero) {
  EXPECT_EQ(head(), std::nullopt);
  EXPECT_EQ(length(), 0u);
}

// In the first case both rows have time 7 and RJ02 went in first, so it leads although its code
// sorts later. In the second, time 3 goes before the two rows of time 9.
TEST_F(FetchQueue, HeadFollowsQueuedTimeThenInsertionOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int64_t>> rows;  // in insertion order
    Lines order;                                        // code/length per head read
  };
  const std::vector<Case> cases = {
      {"one millisecond", {{"RJ02", 7}, {"RJ01", 7}}, {"RJ02/2", "RJ01/1"}},
      {"older first", {{"RJ01", 9}, {"RJ02", 3}, {"RJ03", 9}}, {"RJ02/3", "RJ01/2", "RJ03/1"}},
      {"one code", {{"RJ05", 1}}, {"RJ05/1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [code, ms] : c.rows) queue_at(code, ms);
    EXPECT_EQ(length(), c.rows.size());
    // Draining also empties the queue for the next case.
    EXPECT_EQ(drain(), c.order);
  }
}

// The second queueing carries time 9. If that time were taken over, RJ01 would fall behind RJ02,
// which waits since 5.
TEST_F(FetchQueue, QueueingAWaitingCodeAgainKeepsItsPlace) {
  queue_at("RJ01", 5);
  queue_at("RJ02", 5);
  const int64_t w = work("w");
  // The conflict clause of queueing: only the work moves.
  exec("INSERT INTO dlsite_queue(code,work_id,queued_ms) VALUES('RJ01'," + std::to_string(w) +
       ",9) ON CONFLICT(code) DO UPDATE SET work_id=excluded.work_id");
  EXPECT_EQ(lines("SELECT code,coalesce(work_id,'NULL'),queued_ms FROM dlsite_queue ORDER BY "
                  "queued_ms,rowid"),
            (Lines{"RJ01|" + std::to_string(w) + "|5", "RJ02|NULL|5"}));
  EXPECT_EQ(drain(), (Lines{"RJ01/2", "RJ02/1"}));
}

TEST_F(FetchQueue, CancelOnAnEmptyQueueAnnouncesIdleAndWakes) {
  // The arguments after the state are the codes done and the codes still outstanding, and the
  // total is their sum, here 0 + 4.
  set_status(status_of(DlsiteState::Running, 0, 4));
  auto r = await_on_runtime(service_->cancel());
  ASSERT_TRUE(r.ok()) << storage_error_text(r.error());
  // A default status is idle, with zero counts and neither times nor an error.
  DlsiteStatus expected;
  EXPECT_EQ(published(), std::vector<DlsiteStatus>{expected});
  EXPECT_EQ(service_->status(), expected);
  EXPECT_TRUE(service_->wake().take());
  EXPECT_EQ(service_->generation().load(), 1u);
}

// The status starts at 4 done of 10. Cancelling drops the 6 outstanding, so the total falls to 4,
// and it clears the next try, but the block holds on for its full hour.
TEST_F(FetchQueue, CancelEmptiesTheQueueAndKeepsCountsErrorAndRunningBlock) {
  queue_at("RJ01", 1);
  queue_at("RJ02", 2);
  StoreStatus s = status_of(DlsiteState::Blocked, 4, 6);
  s.fetched = 3;
  s.failed = 1;
  s.next_at_ms = now() + 60'000;
  s.blocked_until_ms = now() + 3'600'000;
  s.last_error = "STORE_BLOCKED";
  set_status(s);
  auto r = await_on_runtime(service_->cancel());
  ASSERT_TRUE(r.ok()) << storage_error_text(r.error());
  EXPECT_EQ(queue_rows(), Lines{});
  DlsiteStatus expected;
  expected.done = 4;
  expected.total = 4;
  expected.fetched = 3;
  expected.failed = 1;
  expected.blocked_until_ms = now() + 3'600'000;
  expected.last_error = "STORE_BLOCKED";
  EXPECT_EQ(service_->status(), expected);
  EXPECT_EQ(published(), std::vector<DlsiteStatus>{expected});
}

// The generation rises even though the deletion is refused, so it does not depend on the outcome.
// The rest stays as it was: total 2 + 1 = 3, no event and no wake-up.
TEST_F(FetchQueue, FailedCancelChangesNoStatusButRaisesGeneration) {
  queue_at("RJ01", 1);
  refuse("dlsite_queue", "DELETE");
  set_status(status_of(DlsiteState::Running, 2, 1));
  auto r = await_on_runtime(service_->cancel());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(storage_error_text(r.error()).find("refused by test"), std::string::npos)
      << storage_error_text(r.error());
  EXPECT_EQ(queue_rows(), Lines{"RJ01"});
  EXPECT_EQ(published(), std::vector<DlsiteStatus>{});
  EXPECT_EQ(service_->status().state, DlsiteState::Running);
  EXPECT_EQ(service_->status().total, 3u);
  EXPECT_FALSE(service_->wake().take());
  EXPECT_EQ(service_->generation().load(), 1u);
}

TEST_F(FetchQueue, FailCurrentStoresErrorAndCountsOnlyWhenAsked) {
  struct Case {
    bool counted;
    uint64_t done, failed;
  };
  for (const Case& c : {Case{false, 2, 1}, Case{true, 3, 2}}) {
    SCOPED_TRACE(c.counted);
    // Removes the error row of the pass before, so that the row checked below comes from this
    // pass.
    exec("DELETE FROM dlsite_work");
    queue_at("RJ01", 1);
    queue_at("RJ02", 2);
    StoreStatus s = status_of(DlsiteState::Running, 2, 2);
    s.failed = 1;
    s.fetched = 1;
    s.next_at_ms = now() + 2'000;
    s.last_error = "old";
    set_status(s);
    await_on_runtime(service_->fail_current("RJ01", http_500(), c.counted));
    EXPECT_EQ(work_rows(), Lines{"RJ01|error|" + std::to_string(now())});
    EXPECT_EQ(queue_rows(), Lines{"RJ02"});
    DlsiteStatus expected;
    expected.state = DlsiteState::Running;
    expected.done = c.done;
    // The outstanding 2 of the starting status stay as set, so the total is 2 + 2 = 4 when the
    // failure is not counted and 3 + 2 = 5 when it is.
    expected.total = c.done + 2;
    expected.fetched = 1;
    expected.failed = c.failed;
    expected.next_at_ms = now() + 2'000;
    expected.last_error = "HTTP_500";
    EXPECT_EQ(service_->status(), expected);
    EXPECT_EQ(published(), std::vector<DlsiteStatus>{expected});
    EXPECT_FALSE(service_->paused().load());
    exec("DELETE FROM dlsite_queue");
  }
}

// A failure must not replace an answer the store once gave: the row keeps its state, time 7 and
// title, and only the queue entry goes.
TEST_F(FetchQueue, FailCurrentLeavesAnAnsweredRowButTakesTheCodeOut) {
  for (const std::string state : {"ok", "not_found"}) {
    SCOPED_TRACE(state);
    exec("DELETE FROM dlsite_work");
    stored("RJ01", state, std::nullopt, std::nullopt, std::string("title"));
    queue_at("RJ01", 1);
    await_on_runtime(service_->fail_current("RJ01", http_500(), true));
    EXPECT_EQ(lines("SELECT code,state,fetched_ms,title FROM dlsite_work"),
              Lines{"RJ01|" + state + "|7|title"});
    EXPECT_EQ(queue_rows(), Lines{});
  }
}

// The error row cannot be written, so the code must not leave the queue, or its failure would be
// lost. Nothing is counted although counting was asked for, and the pause keeps the loop from
// taking the same head again at once.
TEST_F(FetchQueue, FailCurrentWhoseWriteFailsPausesAndKeepsTheCodeAtTheHead) {
  queue_at("RJ01", 1);
  queue_at("RJ02", 2);
  refuse("dlsite_work", "INSERT");
  StoreStatus s = status_of(DlsiteState::Running, 1, 2);
  s.failed = 1;
  s.next_at_ms = now() + 2'000;
  set_status(s);
  await_on_runtime(service_->fail_current("RJ01", http_500(), true));
  EXPECT_EQ(queue_rows(), (Lines{"RJ01", "RJ02"}));
  EXPECT_EQ(work_rows(), Lines{});
  EXPECT_TRUE(service_->paused().load());
  const DlsiteStatus got = service_->status();
  EXPECT_EQ(got.state, DlsiteState::Idle);
  EXPECT_EQ(got.next_at_ms, std::nullopt);
  EXPECT_EQ(got.done, 1u);
  EXPECT_EQ(got.failed, 1u);
  EXPECT_EQ(got.total, 3u);
  ASSERT_TRUE(got.last_error.has_value());
  // The same write on its own fails the same way: its text follows the
  // loop's own.
  auto direct = await_on_runtime(store_error_transaction(storage(), "RJ01", now()));
  ASSERT_FALSE(direct.ok());
  EXPECT_NE(storage::to_string(direct.error()).find("refused by test"), std::string::npos);
  // The text carries both failures: the one the code was given up on and the storage error that
  // kept it from being recorded.
  EXPECT_EQ(*got.last_error,
            records::coded_text(
                "DLSITE_NOT_RECORDED",
                records::text_params(
                    {{"error", "HTTP_500"},
                     {"detail", "STORAGE_ERROR: " + storage::to_string(direct.error())}})));
  EXPECT_EQ(published().size(), 1u);
}

}  // namespace
}  // namespace corvale::dlsite
