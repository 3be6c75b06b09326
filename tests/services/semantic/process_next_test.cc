// One pass of the semantic service on a real catalogue, with stand-ins for
// the per-file embedding and the vector sync and a manual wall clock: what
// each pass does to the job table and what it tells the service loop.
#include "services/semantic/process_next.h"

#include <gtest/gtest.h>

#include <asio/this_coro.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runner_catalogue.h"
#include "support/await_task.h"

namespace corvale::semantic_service::testing {
namespace {

using namespace ::corvale::services::semantic;

using corvale::testing::await_on_runtime;
using Kind = PassOutcome::Kind;

constexpr const char* kCasText =
    "CAS mismatch: lease owner, fencing token, input revision or expiry changed";

// Ticks a test gives by hand.
struct ScriptedTicks {
  std::atomic<bool> due{false};
  std::atomic<int> taken{0};
};

class ScriptedTicker final : public HeartbeatTicker {
 public:
  explicit ScriptedTicker(std::shared_ptr<ScriptedTicks> ticks) : ticks_(std::move(ticks)) {}
  bool due() const override { return ticks_->due.load(); }
  asio::awaitable<void> wait_due() override {
    while (!ticks_->due.load()) {
      auto nap = runtime::sleep_for(std::chrono::milliseconds(1));
      co_await std::move(nap);
    }
  }
  void take() override {
    ticks_->due = false;
    ++ticks_->taken;
  }

 private:
  std::shared_ptr<ScriptedTicks> ticks_;
};

// Waits (real time, polling) until `done` holds; false after about 20 s.
asio::awaitable<bool> eventually(std::function<bool()> done) {
  for (int i = 0; i < 20'000; ++i) {
    if (done()) co_return true;
    co_await runtime::sleep_for(std::chrono::milliseconds(1));
  }
  co_return done();
}

bool wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 20'000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

class PassTest : public RunnerCatalogue {
 protected:
  void SetUp() override {
    RunnerCatalogue::SetUp();
    env_ = pass_env();
  }

  PassOutcome pass() { return await_on_runtime(process_next(service_, env_)); }

  // The pass's ticker becomes one the test drives.
  std::shared_ptr<ScriptedTicks> scripted_ticks() {
    auto ticks = std::make_shared<ScriptedTicks>();
    env_.heartbeat_ticker = [ticks](std::chrono::nanoseconds) {
      return std::make_unique<ScriptedTicker>(ticks);
    };
    return ticks;
  }

  // The only job's id.
  int64_t job() { return query("SELECT max(id) FROM job"); }

  // An embedding that runs `sql_for` of its job, makes the next heartbeat
  // due and then waits until it is cancelled; the flag it returns is set
  // then.
  std::shared_ptr<std::atomic<bool>> embed_until_cancelled(
      std::shared_ptr<ScriptedTicks> ticks,
      std::function<std::string(const jobs::JobLease&)> sql_for) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    fakes_.embed = [this, ticks, cancelled, sql_for = std::move(sql_for)](
                       jobs::JobLease job) -> asio::awaitable<Result<bool, std::string>> {
      exec(sql_for(job));
      ticks->due = true;
      try {
        co_await runtime::sleep_for(std::chrono::hours(1));
      } catch (...) {
        *cancelled = true;
      }
      co_return Err{std::string("cancelled")};
    };
    return cancelled;
  }

  PassEnv env_;
};

TEST_F(PassTest, IdleWithoutTheAutoTagSetting) {
  add_file("image");
  const char* values[] = {nullptr, "false", "1", "\"true\"", "null"};
  for (const char* value : values) {
    SCOPED_TRACE(value ? value : "absent");
    if (value) set_setting("vision.auto_tag", value);
    EXPECT_EQ(pass(), PassOutcome::idle());
  }
  EXPECT_EQ(siglip_jobs(), 0);
  EXPECT_TRUE(fakes_.embedded.empty());
  EXPECT_EQ(fakes_.syncs, 0);
}

TEST_F(PassTest, ForegroundHoldIsIdleBeforeAnything) {
  auto_tag(true);
  add_file("image");
  hold_ = true;
  EXPECT_EQ(pass(), PassOutcome::idle());
  EXPECT_EQ(siglip_jobs(), 0);
  EXPECT_EQ(fakes_.syncs, 0);
}

TEST_F(PassTest, NoClaimableJobRunsOneSync) {
  auto_tag(true);
  add_file("audio");
  EXPECT_EQ(pass(), PassOutcome::idle());
  EXPECT_EQ(fakes_.syncs, 1);
  fakes_.sync_answer = Err{std::string("vector table unavailable")};
  EXPECT_EQ(pass(), PassOutcome::failed("vector table unavailable"));
  EXPECT_EQ(fakes_.syncs, 2);
  EXPECT_TRUE(fakes_.embedded.empty());
}

// Images and videos alike: enqueued, claimed under the runner's owner with
// the pass's digest, handed over with the claim time, committed done.
TEST_F(PassTest, ImageAndVideoJobsAreClaimedAndEmbedded) {
  auto_tag(true);
  fakes_.embed = [this](jobs::JobLease job) -> asio::awaitable<Result<bool, std::string>> {
    auto write = commit(storage(), job, kStartMs);
    auto done = co_await std::move(write);
    if (!done.ok()) co_return Err{storage::to_string(done.error())};
    co_return true;
  };
  for (const char* kind : {"image", "video"}) {
    SCOPED_TRACE(kind);
    const int64_t file = add_file(kind);
    EXPECT_EQ(pass(), PassOutcome::done());
    ASSERT_FALSE(fakes_.embedded.empty());
    const jobs::JobLease& lease = fakes_.embedded.back();
    EXPECT_EQ(lease.file_id, file);
    EXPECT_EQ(lease.stage, "vision.siglip");
    EXPECT_EQ(lease.config_digest, digest_);
    EXPECT_EQ(lease.lease_owner, "siglip-4242");
    EXPECT_EQ(lease.lease_until_ms, kStartMs + 300'000);
    EXPECT_EQ(lease.attempts, 1);
    EXPECT_TRUE(lease.path.ends_with(
        "m" +
        std::to_string(query("SELECT media_id FROM file_entry WHERE id=" + std::to_string(file))) +
        "." + kind))
        << lease.path;
    EXPECT_EQ(fakes_.claimed_ms.back(), kStartMs);
    EXPECT_EQ(row(job()).state, "done");
  }
  EXPECT_EQ(fakes_.syncs, 0);
}

// Attempts 1 and 2 are queued again 5 s after the failure, the third fails
// the job; its key then keeps the file out of the queue.
TEST_F(PassTest, FailingEmbeddingIsRetriedTwiceThenFailed) {
  auto_tag(true);
  add_file("image");
  fakes_.embed = [](jobs::JobLease) -> asio::awaitable<Result<bool, std::string>> {
    co_return Err{std::string("model process closed")};
  };
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const int64_t now = clock_->now_ms();
    EXPECT_EQ(pass(), PassOutcome::failed("model process closed"));
    JobRow r = row(job());
    EXPECT_EQ(r.state, attempt < 3 ? "queued" : "failed");
    EXPECT_EQ(r.attempts, attempt);
    EXPECT_EQ(r.next_attempt_ms, now + 5'000);
    EXPECT_EQ(r.error_code, "semantic_failed");
    EXPECT_EQ(r.lease_owner, std::nullopt);
    clock_->advance(std::chrono::seconds(4));
    if (attempt < 3) {
      // Not yet due: the pass finds nothing to claim.
      EXPECT_EQ(pass(), PassOutcome::idle());
    }
    clock_->advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(pass(), PassOutcome::idle());
  EXPECT_EQ(fakes_.embedded.size(), 3u);
  EXPECT_EQ(siglip_jobs(), 1);
}

// With the clock's own ticker: an embedding of 25 s (each second the stand-in
// moves the clock) sees heartbeats at 10 s and 20 s and no others.
TEST_F(PassTest, HeartbeatsEveryTenSecondsWhileTheEmbeddingRuns) {
  auto_tag(true);
  add_file("image");
  auto taken_at = std::make_shared<std::vector<int64_t>>();
  struct Recording final : HeartbeatTicker {
    std::unique_ptr<HeartbeatTicker> inner;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<std::vector<int64_t>> taken_at;
    bool due() const override { return inner->due(); }
    asio::awaitable<void> wait_due() override { return inner->wait_due(); }
    void take() override {
      taken_at->push_back(clock->now_ms());
      inner->take();
    }
  };
  auto real = env_.heartbeat_ticker;
  env_.heartbeat_ticker = [real, clock = clock_, taken_at](std::chrono::nanoseconds period) {
    EXPECT_EQ(period, std::chrono::seconds(10));
    auto t = std::make_unique<Recording>();
    t->inner = real(period);
    t->clock = clock;
    t->taken_at = taken_at;
    return t;
  };
  auto lease_end = std::make_shared<std::optional<int64_t>>();
  fakes_.embed = [this,
                  lease_end](jobs::JobLease job) -> asio::awaitable<Result<bool, std::string>> {
    for (int s = 1; s <= 25; ++s) {
      clock_->advance(std::chrono::seconds(1));
      if (s % 10 == 0) {
        const int64_t renewed = kStartMs + s * 1000 + 300'000;
        auto landed = eventually([&] { return row(job.job_id).lease_until_ms == renewed; });
        EXPECT_TRUE(co_await std::move(landed)) << "no heartbeat at " << s << " s";
      } else {
        co_await runtime::sleep_for(std::chrono::milliseconds(2));
      }
    }
    *lease_end = row(job.job_id).lease_until_ms;
    auto write = commit(storage(), job, clock_->now_ms());
    auto done = co_await std::move(write);
    if (!done.ok()) co_return Err{storage::to_string(done.error())};
    co_return true;
  };
  EXPECT_EQ(pass(), PassOutcome::done());
  EXPECT_EQ(*taken_at, (std::vector<int64_t>{kStartMs + 10'000, kStartMs + 20'000}));
  EXPECT_EQ(*lease_end, kStartMs + 320'000);
  EXPECT_EQ(row(job()).state, "done");
}

// The commit already finished the job under this token, so the heartbeat is
// refused; the lease check sees it done and the pass waits for the end.
TEST_F(PassTest, HeartbeatRefusedAfterOwnCommitEndsDone) {
  auto_tag(true);
  add_file("image");
  auto ticks = scripted_ticks();
  fakes_.embed = [this, ticks](jobs::JobLease job) -> asio::awaitable<Result<bool, std::string>> {
    auto write = commit(storage(), job, kStartMs);
    auto done = co_await std::move(write);
    if (!done.ok()) co_return Err{storage::to_string(done.error())};
    ticks->due = true;
    auto taken = eventually([ticks] { return ticks->taken.load() == 1; });
    EXPECT_TRUE(co_await std::move(taken));
    co_return true;
  };
  EXPECT_EQ(pass(), PassOutcome::done());
  EXPECT_EQ(ticks->taken.load(), 1);
  const JobRow r = row(job());
  EXPECT_EQ(r.state, "done");
  EXPECT_EQ(r.error_code, std::nullopt);
}

// Another owner holds the job now: the heartbeat's refusal abandons the
// embedding (cancelled), the rejected fail_job leaves the other lease alone.
TEST_F(PassTest, HeartbeatRefusedUnderAnotherOwnerAbandonsTheWork) {
  auto_tag(true);
  add_file("image");
  auto cancelled = embed_until_cancelled(scripted_ticks(), [](const jobs::JobLease& job) {
    return "UPDATE job SET lease_owner='siglip-9',fencing_token=fencing_token+1,lease_until_ms=" +
           std::to_string(kStartMs + 999'000) + " WHERE id=" + std::to_string(job.job_id);
  });
  EXPECT_EQ(pass(), PassOutcome::failed(kCasText));
  EXPECT_TRUE(wait_for([cancelled] { return cancelled->load(); }));
  EXPECT_EQ(row(job()), (JobRow{"running", 1, 2, "siglip-9", kStartMs + 999'000, 0, std::nullopt}));
}

// The lease check itself fails (the row is gone): the work is abandoned and
// the pass fails with the check's error.
TEST_F(PassTest, FailedLeaseCheckAbandonsTheWork) {
  auto_tag(true);
  add_file("image");
  auto cancelled = embed_until_cancelled(scripted_ticks(), [](const jobs::JobLease& job) {
    return "DELETE FROM job WHERE id=" + std::to_string(job.job_id);
  });
  EXPECT_EQ(pass(), PassOutcome::failed(
                        storage::to_string(storage::StorageError{storage::sqlite_no_row()})));
  EXPECT_TRUE(wait_for([cancelled] { return cancelled->load(); }));
}

// The commit stands; the failing sync after it fails the pass and the
// fail_job that follows is refused.
TEST_F(PassTest, CommitThenFailingSyncFailsThePass) {
  auto_tag(true);
  add_file("image");
  fakes_.embed = [this](jobs::JobLease job) -> asio::awaitable<Result<bool, std::string>> {
    auto write = commit(storage(), job, kStartMs);
    auto done = co_await std::move(write);
    EXPECT_TRUE(done.ok());
    co_return Err{std::string("vector index broke")};
  };
  EXPECT_EQ(pass(), PassOutcome::failed("vector index broke"));
  const JobRow r = row(job());
  EXPECT_EQ(r.state, "done");
  EXPECT_EQ(r.attempts, 1);
  EXPECT_EQ(r.error_code, std::nullopt);
}

// The embedding has ended and a tick is due at the same wake-up: the coin
// says which is taken first.
TEST_F(PassTest, CoinChoosesBetweenEndAndTick) {
  auto_tag(true);
  for (bool embedding_first : {true, false}) {
    SCOPED_TRACE(embedding_first);
    add_file("image");
    embedding_first_ = embedding_first;
    auto ticks = scripted_ticks();
    fakes_.embed = [ticks](jobs::JobLease) -> asio::awaitable<Result<bool, std::string>> {
      ticks->due = true;
      co_return true;
    };
    EXPECT_EQ(pass(), PassOutcome::done());
    EXPECT_EQ(ticks->taken.load(), embedding_first ? 0 : 1);
  }
}

// An enqueue over its 50 ms budget is rolled back and nothing is claimed;
// the next pass enqueues and runs the job.
TEST_F(PassTest, EnqueueOverBudgetFailsAndTheNextPassTriesAgain) {
  auto_tag(true);
  add_file("image");
  writer_clock_->set_step(std::chrono::milliseconds(60));
  EXPECT_EQ(pass(), PassOutcome::failed("transaction exceeded its 50ms SQL budget; rolled back"));
  writer_clock_->set_step(std::chrono::nanoseconds(0));
  EXPECT_EQ(siglip_jobs(), 0);
  EXPECT_TRUE(fakes_.embedded.empty());
  EXPECT_EQ(pass(), PassOutcome::done());
  EXPECT_EQ(siglip_jobs(), 1);
  EXPECT_EQ(fakes_.embedded.size(), 1u);
}

// A hold that begins while a job runs does not cut it short; the next pass
// is idle.
TEST_F(PassTest, HoldDuringAJobLetsItFinish) {
  auto_tag(true);
  add_file("image");
  add_file("image");
  fakes_.embed = [this](jobs::JobLease) -> asio::awaitable<Result<bool, std::string>> {
    hold_ = true;
    co_await runtime::sleep_for(std::chrono::milliseconds(5));
    co_return true;
  };
  EXPECT_EQ(pass(), PassOutcome::done());
  EXPECT_EQ(pass(), PassOutcome::idle());
  EXPECT_EQ(fakes_.embedded.size(), 1u);
}

}  // namespace
}  // namespace corvale::semantic_service::testing
