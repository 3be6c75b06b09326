// The fetch loop against the loopback store stand-in, with the fixture's
// manual clock and a timer that moves it: the loop is started on the
// runtime and left to rest on its wake-up; the fixture stops it by shutting
// the storage down, which also shows that it ends then.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dlsite/pacing.h"
#include "dlsite/service.h"
#include "runtime/runtime.h"
#include "service_fixture.h"
#include "support/store_stand_in.h"
#include "support/ticking_clock.h"

namespace corvale::dlsite {
namespace {

using corvale::testing::StoreAnswer;
using corvale::testing::StoreStandIn;
using records::DlsiteState;
using records::DlsiteStatus;
using testing::ServiceCatalogue;
using corvale::testing::sql_text;

std::string product_json(const std::string& code) {
  return R"({"workno":")" + code + R"(","work_name":"Title )" + code + R"("})";
}

class FetchLoop : public ServiceCatalogue {
 protected:
  // The loop's writes are timed by what they do, not by how long a loaded
  // machine takes: their budgets run on the unhurried clock (a write kept
  // busy past any budget still overruns it).
  FetchLoop() : FetchLoop(std::make_shared<corvale::testing::UnhurriedClock>()) {}
  explicit FetchLoop(std::shared_ptr<const corvale::Clock> budget_clock)
      : ServiceCatalogue(std::move(budget_clock)) {
    auto log = log_;
    loop_service_ = Service::create(
        storage(), [log](const StoreEvent& e) { log->add(e); },
        ServiceOptions{clock_, timer_, store_.client_settings()});
  }
  ~FetchLoop() override { stop(); }

  void start() {
    auto done = std::make_shared<std::promise<void>>();
    ended_ = done->get_future();
    auto body = [](std::shared_ptr<Service> s,
                   std::shared_ptr<std::promise<void>> p) -> asio::awaitable<void> {
      co_await s->run();
      p->set_value();
    };
    asio::co_spawn(runtime::task_executor(), body(loop_service_, done), asio::detached);
  }
  // Waits until the loop rests on the wake-up for the `count`-th time.
  void rest(size_t count, std::chrono::seconds patience = std::chrono::seconds(10)) {
    const bool rested = timer_->await_rests(count, patience);
    if (!rested)
      for (const DlsiteStatus& s : log_->progress())
        ADD_FAILURE() << static_cast<int>(s.state) << " done " << s.done << " total " << s.total
                      << " next " << s.next_at_ms.value_or(-1) << " error "
                      << s.last_error.value_or("");
    ASSERT_TRUE(rested);
  }
  // Shuts the storage down and wakes the loop; it must then end.
  void stop() {
    if (!ended_.valid()) return;
    storage::close_storage(storage());
    loop_service_->wake().notify();
    ASSERT_EQ(ended_.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ended_ = {};
  }
  size_t requests_for(const std::string& code) {
    size_t n = 0;
    for (const auto& r : store_.log())
      if (r.workno() == code) ++n;
    return n;
  }
  std::string stored_state(const std::string& code) {
    return query_text("SELECT coalesce((SELECT state FROM dlsite_work WHERE code=" +
                      sql_text(code) + "),'none')");
  }
  int64_t queued(const std::string& code) {
    return query_int("SELECT count(*) FROM dlsite_queue WHERE code=" + sql_text(code));
  }

  StoreStandIn store_;
  std::shared_ptr<Service> loop_service_;
  std::future<void> ended_;
};

TEST_F(FetchLoop, AnEmptyQueuePublishesIdleOnceAndRestsWithoutATimer) {
  start();
  rest(1);
  const std::vector<DlsiteStatus> seen = log_->progress();
  ASSERT_EQ(seen.size(), 2u);  // the start, then the empty queue
  for (const DlsiteStatus& s : seen) {
    EXPECT_EQ(s.state, DlsiteState::Idle);
    EXPECT_EQ(s.total, 0u);
  }
  EXPECT_TRUE(timer_->delays().empty());
  stop();
  EXPECT_EQ(log_->progress().size(), 2u);  // the shut-down published nothing
  EXPECT_TRUE(store_.log().empty());
}

TEST_F(FetchLoop, AProductIsStoredCountedAndTheLoopGoesIdle) {
  queue("RJ01");
  store_.answer("RJ01", StoreAnswer::json(product_json("RJ01")));
  start();
  rest(1);
  const std::vector<DlsiteStatus> seen = log_->progress();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].state, DlsiteState::Running);
  EXPECT_EQ(seen[1].next_at_ms, std::nullopt);
  EXPECT_EQ(seen[2].done, 1u);
  EXPECT_EQ(seen[2].fetched, 1u);
  EXPECT_EQ(seen[3].state, DlsiteState::Idle);
  EXPECT_EQ(seen[3].total, 1u);
  EXPECT_EQ(seen[3].done, 1u);
  EXPECT_EQ(requests_for("RJ01"), 1u);
  EXPECT_EQ(stored_state("RJ01"), "ok");
  EXPECT_EQ(queued("RJ01"), 0);
}

// One answer each: what is stored, what stays queued, the counts and the
// block afterwards. The loop is stopped at its first wait after the answer.
TEST_F(FetchLoop, EachRefusalOrFailureEndsAsItsOutcomeSays) {
  struct Case {
    const char* name;
    StoreAnswer answer;
    const char* stored;
    int64_t still_queued;
    uint64_t failed;
    const char* last_error;
    bool blocked;
  };
  const std::vector<Case> cases = {
      {"404", StoreAnswer::with_status(404), "error", 0, 1, "HTTP_404", false},
      {"403", StoreAnswer::with_status(403), "error", 0, 1, "HTTP_403", true},
      {"429", StoreAnswer::with_status(429), "none", 1, 0, "HTTP_429", true},
      {"html", StoreAnswer::html("<html>captcha</html>"), "none", 1, 0, "NOT_JSON", true},
  };
  size_t rests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string code = std::string("RJ") + c.name;
    queue(code);
    store_.answer(code, c.answer);
    exec("DELETE FROM app_setting WHERE key LIKE 'dlsite.%'");
    int64_t answered_ms = 0;
    std::promise<DlsiteStatus> after;
    auto seen = after.get_future();
    // A code that stays queued makes the loop wait out the block: take the
    // status at that wait and empty the queue, so the loop rests after it.
    const bool waits = c.still_queued == 1;
    if (waits) {
      timer_->on_next_wait([&] {
        after.set_value(loop_service_->status());
        answered_ms = now();
        exec("DELETE FROM dlsite_queue");
        exec("DELETE FROM app_setting WHERE key LIKE 'dlsite.%'");
      });
    }
    if (!ended_.valid())
      start();
    else
      loop_service_->wake().notify();  // as a fetch request does
    rest(++rests);
    if (!waits) {
      answered_ms = now();  // the manual clock stood still since the answer
      after.set_value(loop_service_->status());
      EXPECT_EQ(queued(code), 0);
    }
    const DlsiteStatus s = seen.get();
    EXPECT_EQ(stored_state(code), c.stored);
    EXPECT_EQ(s.failed, c.failed);
    EXPECT_EQ(s.done, c.failed);
    EXPECT_EQ(s.last_error, c.last_error);
    if (waits) {
      EXPECT_EQ(s.state, DlsiteState::Blocked);
      EXPECT_EQ(s.next_at_ms, s.blocked_until_ms);
    }
    if (c.blocked) {
      ASSERT_TRUE(s.blocked_until_ms.has_value());
      EXPECT_EQ(*s.blocked_until_ms, answered_ms + kBlockLengthMs);
    } else {
      EXPECT_EQ(s.blocked_until_ms, std::nullopt);
    }
    EXPECT_EQ(requests_for(code), 1u);
    // Counts and the block of this case only.
    loop_service_->reset_status();
    loop_service_->publish_status([](StoreStatus& st) { st.blocked_until_ms.reset(); });
  }
}

TEST_F(FetchLoop, ABlockedCodeIsAskedAgainOnlyAfterTheBlock) {
  queue("RJ01");
  store_.answer("RJ01", StoreAnswer::with_status(429));
  int64_t block_end = 0;
  std::vector<size_t> seen_requests;
  timer_->on_next_wait([&] {
    block_end = loop_service_->status().blocked_until_ms.value_or(0);
    seen_requests.push_back(requests_for("RJ01"));
    store_.answer("RJ01", StoreAnswer::json(product_json("RJ01")));
    // This wait moves the clock 60 s: it ends 1 ms short of the block's
    // end, so the next cycle is blocked still and waits that 1 ms.
    clock_->advance(std::chrono::milliseconds(block_end - now() - 1 - kLongestWaitMs));
  });
  timer_->on_next_wait([&] { seen_requests.push_back(requests_for("RJ01")); });
  start();
  rest(1);
  EXPECT_EQ(seen_requests, (std::vector<size_t>{1, 1}));
  EXPECT_EQ(requests_for("RJ01"), 2u);
  EXPECT_EQ(stored_state("RJ01"), "ok");
  EXPECT_GE(now(), block_end);
  const DlsiteStatus last = log_->progress().back();
  EXPECT_EQ(last.done, 1u);
  EXPECT_EQ(last.fetched, 1u);
  EXPECT_EQ(last.failed, 0u);
}

TEST_F(FetchLoop, ThreeServerErrorsGiveTheCodeUpAndPauseTheQueue) {
  queue_at("RJ01", 1);
  queue_at("RJ02", 2);
  store_.answer("RJ01", StoreAnswer::with_status(500));
  store_.answer("RJ02", StoreAnswer::json(product_json("RJ02")));
  start();
  rest(1);
  const std::vector<DlsiteStatus> seen = log_->progress();
  std::vector<int64_t> waits;
  for (const DlsiteStatus& s : seen)
    if (s.state == DlsiteState::Waiting && s.last_error == "HTTP_500")
      waits.push_back(*s.next_at_ms);
  // Each failure shows its next try 30 s ahead (and the wait shows it again).
  ASSERT_GE(waits.size(), 2u);
  EXPECT_EQ(requests_for("RJ01"), 3u);
  EXPECT_EQ(stored_state("RJ01"), "error");
  const DlsiteStatus s = loop_service_->status();
  EXPECT_EQ(s.state, DlsiteState::Idle);
  EXPECT_EQ(s.failed, 1u);
  EXPECT_EQ(s.last_error, "DLSITE_NETWORK: HTTP_500");
  EXPECT_EQ(requests_for("RJ02"), 0u);
  EXPECT_TRUE(loop_service_->paused().load());
  // A fetch request clears the pause and wakes the loop.
  loop_service_->paused().store(false);
  loop_service_->wake().notify();
  rest(2);
  EXPECT_EQ(requests_for("RJ02"), 1u);
  EXPECT_EQ(stored_state("RJ02"), "ok");
}

TEST_F(FetchLoop, RetriesAreThirtySecondsApartAndAWakeUpWaitsOutTheRest) {
  queue_at("RJ01", 1);
  queue_at("RJ02", 2);
  // 502 is a passing failure, as a time-out is.
  store_.answer("RJ01", StoreAnswer::with_status(502));
  store_.answer("RJ02", StoreAnswer::with_status(502));
  // The first retry wait is woken after 10 s, the rest of it is waited
  // out, and the wait after the second failure makes RJ01 answer.
  timer_->wake_next_wait_after(10'000);
  timer_->on_next_wait([] {});
  timer_->on_next_wait([] {});
  timer_->on_next_wait([&] { store_.answer("RJ01", StoreAnswer::json(product_json("RJ01"))); });
  start();
  rest(1);
  std::vector<int64_t> first_waits;
  for (const DlsiteStatus& s : log_->progress())
    if (s.state == DlsiteState::Waiting) first_waits.push_back(*s.next_at_ms);
  ASSERT_GE(first_waits.size(), 3u);
  // The failure, then the same next try shown again after the wake-up.
  EXPECT_EQ(first_waits[0], first_waits[1]);
  EXPECT_EQ(stored_state("RJ01"), "ok");
  EXPECT_EQ(requests_for("RJ01"), 3u);
  // RJ02 starts again at attempt 1: three tries before it is given up.
  EXPECT_EQ(requests_for("RJ02"), 3u);
  EXPECT_EQ(stored_state("RJ02"), "error");
  const std::vector<int64_t> delays = timer_->delays();
  ASSERT_GE(delays.size(), 3u);
  EXPECT_EQ(delays[0], 30'000);
  EXPECT_EQ(delays[1], 20'000);
  EXPECT_EQ(delays[2], 30'000);
}

TEST_F(FetchLoop, ACancelDuringTheRequestStoresTheAnswerButCountsNothing) {
  queue("RJ01");
  StoreAnswer slow = StoreAnswer::json(product_json("RJ01"));
  slow.delay = std::chrono::milliseconds(300);
  store_.answer("RJ01", slow);
  start();
  // Cancel while the request is under way (the stand-in has logged it and
  // holds its answer back).
  while (store_.log().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(corvale::testing::await_on_runtime(loop_service_->cancel()).ok());
  rest(1);
  EXPECT_EQ(stored_state("RJ01"), "ok");
  const DlsiteStatus last = log_->progress().back();
  EXPECT_EQ(last.state, DlsiteState::Idle);
  EXPECT_EQ(last.done, 0u);
  EXPECT_EQ(last.total, last.done);
}

// A trigger that keeps the 'ok' write busy past its budget on every try, so
// the writer rolls it back each time; the 'error' write is left alone.
TEST_F(FetchLoop, AnOkWriteOverItsBudgetGivesTheCodeUp) {
  exec(
      "CREATE TEMP TRIGGER IF NOT EXISTS slow_ok AFTER INSERT ON dlsite_work WHEN NEW.state='ok' "
      "BEGIN SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c "
      "WHERE x<10000000000) SELECT x FROM c); END");
  queue("RJ01");
  store_.answer("RJ01", StoreAnswer::json(product_json("RJ01")));
  start();
  // Every try runs out its whole budget on the unhurried clock.
  rest(1, std::chrono::seconds(90));
  const DlsiteStatus s = loop_service_->status();
  ASSERT_TRUE(s.last_error.has_value());
  EXPECT_EQ(s.last_error->rfind(
                "STORAGE_ERROR: transaction exceeded its 50ms SQL budget; rolled back", 0),
            0u)
      << *s.last_error;
  EXPECT_EQ(stored_state("RJ01"), "error");
  EXPECT_EQ(queued("RJ01"), 0);
  EXPECT_EQ(s.done, 1u);
  EXPECT_EQ(s.failed, 1u);
  EXPECT_EQ(s.fetched, 0u);
}

// The budgets' clock moves 1 ms a read until it freezes: the 'ok' write,
// kept busy by a trigger, runs past its budget once and then fits.
struct FreezingBudgetClock {
  std::shared_ptr<corvale::testing::FreezingClock> budget_clock_ =
      std::make_shared<corvale::testing::FreezingClock>();
};

// The clock is a base before FetchLoop, so it exists when the catalogue opens.
class FetchLoopBusyWriter : protected FreezingBudgetClock, public FetchLoop {
 protected:
  FetchLoopBusyWriter() : FetchLoop(budget_clock_) {}
};

TEST_F(FetchLoopBusyWriter, AnOkWriteThatOverranOnceIsMadeAgainAndStored) {
  exec(
      "CREATE TEMP TRIGGER IF NOT EXISTS slow_ok AFTER INSERT ON dlsite_work WHEN NEW.state='ok' "
      "BEGIN SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c "
      "WHERE x<3000000) SELECT x FROM c); END");
  queue("RJ01");
  store_.answer("RJ01", StoreAnswer::json(product_json("RJ01")));
  // Enough reads for the slot write and the first 500 ms of the 'ok' write.
  budget_clock_->freeze_after(700);
  ::testing::internal::CaptureStderr();
  start();
  rest(1);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("transaction ran past its 500ms budget; rolled back"), std::string::npos)
      << "the 'ok' write never overran";
  const DlsiteStatus s = loop_service_->status();
  EXPECT_FALSE(s.last_error.has_value()) << *s.last_error;
  EXPECT_EQ(stored_state("RJ01"), "ok");
  EXPECT_EQ(requests_for("RJ01"), 1u);
  EXPECT_EQ(s.fetched, 1u);
  EXPECT_EQ(s.failed, 0u);
}

// The pacing rows another run left: a slot 500 ms ago, then a block.
TEST_F(FetchLoop, StoredPacingHoldsForANewService) {
  queue("RJ01");
  store_.answer("RJ01", StoreAnswer::json(product_json("RJ01")));
  const int64_t start_ms = now();
  exec("INSERT INTO app_setting(key,value_json,updated_ms) VALUES('dlsite.last_request_ms','" +
       std::to_string(start_ms - 500) + "',1),('dlsite.blocked_until_ms','" +
       std::to_string(start_ms + 5'000) + "',1)");
  start();
  rest(1);
  const std::vector<DlsiteStatus> seen = log_->progress();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].blocked_until_ms, start_ms + 5'000);
  EXPECT_EQ(seen[0].total, 1u);
  EXPECT_EQ(requests_for("RJ01"), 1u);
  // The one request went out after the block, and at least 2 s after the
  // stored slot.
  const int64_t sent = std::stoll(
      query_text("SELECT value_json FROM app_setting WHERE key='dlsite.last_request_ms'"));
  EXPECT_GE(sent, start_ms + 5'000);
  EXPECT_GE(sent, start_ms - 500 + kRequestSpacingMs);
}

}  // namespace
}  // namespace corvale::dlsite
