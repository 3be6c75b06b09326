/*
 * Runs heartbeat, requeue, fail and complete on claimed jobs and checks both the result and the
 * stored row. Most tests take a lease from held(), change the row, the file or the time, call an
 * operation and read the row back. An operation whose lease no longer matches must return
 * CasMismatch and leave the row as it was. Times are passed in as arguments, so expiry is tested
 * to the millisecond.
 */
#include "jobs/lease/lease_upkeep.h"

#include <gtest/gtest.h>

#include <functional>

#include "job_catalogue.h"
#include "jobs/lease/claim.h"
#include "jobs/lease/job_time.h"
#include "jobs/lease/lease_guards.h"

namespace corvale::jobs::testing {
namespace {

// Adds to the catalogue a way to obtain a real lease and a form of completion that is called like
// the other operations.
class LeaseUpkeepTest : public JobCatalogue {
 protected:
  // A claimed audio job (attempts and token given before the claim).
  JobLease held(int64_t attempts = 2, int64_t token = 7) {
    // The claim adds one to both numbers, so the defaults 2 and 7 come back in the lease as 3 and
    // 8.
    add_audio_job({}, {.attempts = attempts, .fencing_token = token});
    auto r = claim_job_with_focus(storage(), ClaimScope::Any{}, 0, "runner", kDigest, "audio",
                                  "audio", kNow, kLeaseMs);
    // A claim can succeed and still hold no job, so both layers are checked. On failure the caller
    // gets an empty lease and the test goes on, already marked as failed.
    EXPECT_TRUE(r.ok() && *r);
    return r.ok() && *r ? **r : JobLease{};
  }

  // complete_held_job runs inside a transaction of its caller, while the other operations take the
  // storage. This wrapper supplies the transaction and maps its error, which turns a lost lease
  // into CasMismatch. Capturing by reference is sound because wait() returns before the locals go
  // away.
  Result<void, JobLeaseError> complete(const JobLease& lease, int64_t now) {
    auto r = storage::write_transaction(
                 storage(), [&](sqlite3* db) { return complete_held_job(db, lease, now); },
                 storage::kLongWriteBudget)
                 .wait();
    if (!r.ok()) return Err{job_lease_error(std::move(r).error())};
    return {};
  }
};

// Each operation on a freshly claimed job (attempts 3, token 8 after the
// claim): the row afterwards.
TEST_F(LeaseUpkeepTest, EffectOfEachOperation) {
  // One second into a lease of sixty, so it is still live.
  const int64_t t = kNow + 1000;
  struct Case {
    const char* name;
    // The lease is passed as mutable because a heartbeat writes the new expiry back into it.
    std::function<Result<void, JobLeaseError>(JobLease&)> op;
    JobRow after;
  };
  // Requeue and fail raise the token from 8 to 9, which shuts out the old holder; heartbeat and
  // complete leave it at 8. Only requeue gives the attempt back, 3 to 2. A failure sets the next
  // attempt to now plus the delay, here t + 500, in whichever state it ends.
  const Case cases[] = {
      {"heartbeat",
       [&](JobLease& l) { return heartbeat_job(storage(), l, t, kLeaseMs); },
       {"running", 3, 8, "runner", t + kLeaseMs, 0, std::nullopt}},
      {"requeue",
       [&](JobLease& l) { return requeue_job(storage(), l, t); },
       {"queued", 2, 9, std::nullopt, std::nullopt, t, std::nullopt}},
      {"fail queued",
       [&](JobLease& l) {
         return fail_job(storage(), l, FailOutcome::Queued, "worker_timeout", t, 500);
       },
       {"queued", 3, 9, std::nullopt, std::nullopt, t + 500, "worker_timeout"}},
      {"fail failed",
       [&](JobLease& l) {
         // 128 characters is the longest code accepted; ArgumentChecksNeverReachTheWriter shows
         // 129 refused.
         return fail_job(storage(), l, FailOutcome::Failed, std::string(128, 'c'), t, 0);
       },
       {"failed", 3, 9, std::nullopt, std::nullopt, t, std::string(128, 'c')}},
      {"fail blocked",
       [&](JobLease& l) {
         return fail_job(storage(), l, FailOutcome::Blocked, "decode_failed", t, 1);
       },
       {"blocked", 3, 9, std::nullopt, std::nullopt, t + 1, "decode_failed"}},
      {"complete",
       [&](JobLease& l) { return complete(l, t); },
       {"done", 3, 8, std::nullopt, std::nullopt, 0, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves the job that held() adds as the only one the claim can pick.
    exec("DELETE FROM job");
    JobLease lease = held();
    ASSERT_EQ(lease.attempts, 3);
    ASSERT_EQ(lease.fencing_token, 8);
    auto r = c.op(lease);
    ASSERT_TRUE(r.ok()) << to_string(r.error());
    EXPECT_EQ(row(lease.job_id), c.after);
  }
}

TEST_F(LeaseUpkeepTest, HeartbeatNeedsALiveLeaseAndNeverMovesTheExpiryBack) {
  // The claim stores kNow + 60'000. The first heartbeat would end at kNow + 15, so the stored
  // value stays; the second ends at kNow + 60'010 and replaces it.
  JobLease lease = held();
  // A shorter lease keeps the later stored expiry and hands it back.
  auto shorter = heartbeat_job(storage(), lease, kNow + 10, 5);
  ASSERT_TRUE(shorter.ok()) << to_string(shorter.error());
  EXPECT_EQ(lease.lease_until_ms, kNow + kLeaseMs);

  auto longer = heartbeat_job(storage(), lease, kNow + 10, kLeaseMs);
  ASSERT_TRUE(longer.ok());
  EXPECT_EQ(lease.lease_until_ms, kNow + 10 + kLeaseMs);

  // At exactly the expiry the lease is gone, though nobody took the job.
  JobLease copy = lease;
  // Works on a copy so that the untouched lease can serve as the expected value below.
  auto late = heartbeat_job(storage(), copy, lease.lease_until_ms, kLeaseMs);
  ASSERT_FALSE(late.ok());
  EXPECT_TRUE(is_cas_mismatch(late.error()));
  EXPECT_EQ(copy, lease) << "a failed heartbeat leaves the record alone";
  EXPECT_EQ(row(lease.job_id).lease_until_ms, lease.lease_until_ms);
}

// The first requeue clears the owner and moves the token to 9, so the record with token 8 matches
// nothing any more, whichever outcome it tries next.
TEST_F(LeaseUpkeepTest, SecondOutcomeWithTheSameLeaseIsAMismatch) {
  const JobLease lease = held();
  ASSERT_TRUE(requeue_job(storage(), lease, kNow).ok());
  const JobRow after_first = row(lease.job_id);
  auto again = requeue_job(storage(), lease, kNow);
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(is_cas_mismatch(again.error()));
  auto fail = fail_job(storage(), lease, FailOutcome::Failed, "x", kNow, 0);
  ASSERT_FALSE(fail.ok());
  EXPECT_TRUE(is_cas_mismatch(fail.error()));
  EXPECT_EQ(row(lease.job_id), after_first);
}

// A requeue normally takes one attempt off. The update sets the count to 0 but leaves owner and
// token alone, so the lease still matches and the floor at zero is what gets tested.
TEST_F(LeaseUpkeepTest, RequeueAtZeroAttemptsStaysAtZero) {
  const JobLease lease = held();
  exec("UPDATE job SET attempts=0");
  ASSERT_TRUE(requeue_job(storage(), lease, kNow).ok());
  EXPECT_EQ(row(lease.job_id).attempts, 0);
}

// With no file there is no revision to compare, and the NULL columns must not make completion
// fail. The lease is built by hand from job id, owner and token, and kNow lies 5 ms before the
// expiry.
TEST_F(LeaseUpkeepTest, CompletionOfAJobWithoutAFile) {
  const int64_t job = add_job(std::nullopt, {.stage = "generate",
                                             .state = "running",
                                             .owner = "gen",
                                             .lease_until_ms = kNow + 5,
                                             .fencing_token = 3});
  JobLease lease;
  lease.job_id = job;
  lease.lease_owner = "gen";
  lease.fencing_token = 3;
  auto r = complete(lease, kNow);
  ASSERT_TRUE(r.ok()) << to_string(r.error());
  EXPECT_EQ(row(job).state, "done");
}

// After the scanner gave the file a new revision (and cancelled the job),
// and also when only the revision moved, every write of the old holder is a
// mismatch and the row stays as it was.
TEST_F(LeaseUpkeepTest, EveryOperationFailsAfterTheFileChanged) {
  using Op = std::function<Result<void, JobLeaseError>(JobLease&)>;
  const std::pair<const char*, Op> ops[] = {
      {"heartbeat", [&](JobLease& l) { return heartbeat_job(storage(), l, kNow, kLeaseMs); }},
      {"requeue", [&](JobLease& l) { return requeue_job(storage(), l, kNow); }},
      {"fail",
       [&](JobLease& l) { return fail_job(storage(), l, FailOutcome::Queued, "x", kNow, 0); }},
      {"complete", [&](JobLease& l) { return complete(l, kNow); }},
  };
  // In the first round the job keeps its owner and token, so only the revision check can refuse
  // the write. In the second the cancellation has also cleared the owner and raised the token.
  for (bool cancel : {false, true}) {
    for (const auto& [name, op] : ops) {
      SCOPED_TRACE(std::string(name) + (cancel ? " after the cancellation" : ""));
      exec("DELETE FROM job");
      JobLease lease = held();
      exec("UPDATE file_entry SET revision=revision+1 WHERE id=" + std::to_string(lease.file_id));
      if (cancel) {
        // The file is now at revision 2 and the job was made for revision 1, so the condition
        // selects this job.
        exec(
            "UPDATE job SET state='cancelled',lease_owner=NULL,lease_until_ms=NULL,"
            "fencing_token=fencing_token+1 WHERE file_id=" +
            std::to_string(lease.file_id) + " AND input_revision<>" +
            std::to_string(lease.input_revision + 1) +
            " AND state NOT IN ('done','failed','cancelled')");
      }
      // Read after the file change and the cancellation, so that the comparison covers only what
      // the operation itself did.
      const JobRow before = row(lease.job_id);
      auto r = op(lease);
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(is_cas_mismatch(r.error())) << to_string(r.error());
      EXPECT_EQ(row(lease.job_id), before);
    }
  }
}

TEST_F(LeaseUpkeepTest, GuardsCheckInputAndLease) {
  const JobLease lease = held();
  auto guard = [&](const JobLease& l, int64_t now) {
    return storage::write_transaction(storage(),
                                      [&](sqlite3* db) { return lease_still_held(db, l, now); })
        .wait();
  };
  EXPECT_TRUE(guard(lease, kNow).ok());
  // The expiry is exclusive: a lease is already stale when now equals lease_until_ms.
  auto expired = guard(lease, lease.lease_until_ms);
  ASSERT_FALSE(expired.ok());
  EXPECT_TRUE(expired.error().is<storage::StaleLease>());
  // Each change alters one field of a fresh copy while the time is still valid, so every one of
  // these fields must be enough by itself to refuse the lease.
  for (auto change : std::vector<std::function<void(JobLease&)>>{
           [](JobLease& l) { l.stage = "ocr"; },
           [](JobLease& l) { l.config_digest = kOtherDigest; },
           [](JobLease& l) { l.input_revision += 1; }, [](JobLease& l) { l.lease_owner = "x"; },
           [](JobLease& l) { l.fencing_token += 1; }}) {
    JobLease other = lease;
    change(other);
    auto r = guard(other, kNow);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(storage::to_string(r.error()),
              "job lease is expired, superseded, or its file revision changed");
  }
}

TEST_F(LeaseUpkeepTest, ArgumentChecksNeverReachTheWriter) {
  JobLease lease = held();
  // Must come after held(), which needs the writer. From here a call that gets as far as the
  // writer reports the shutdown, so an invalid_value error shows that the arguments were checked
  // first.
  storage::close_storage(storage());
  struct Case {
    const char* name;
    std::function<Result<void, JobLeaseError>()> op;
    std::string text;
  };
  // A failure code must have 1 to 128 characters, and now and the delay must not be negative.
  // INT64_MAX plus 1 is reported as an overflow rather than wrapping into the past.
  const Case cases[] = {
      {"heartbeat now -1", [&] { return heartbeat_job(storage(), lease, -1, 1); },
       "invalid heartbeat time"},
      {"heartbeat lease 0", [&] { return heartbeat_job(storage(), lease, 0, 0); },
       "invalid heartbeat time"},
      {"heartbeat overflow", [&] { return heartbeat_job(storage(), lease, INT64_MAX, 1); },
       "lease overflow"},
      {"fail code 129",
       [&] { return fail_job(storage(), lease, FailOutcome::Queued, std::string(129, 'c'), 0, 0); },
       "invalid failure state"},
      {"fail empty code", [&] { return fail_job(storage(), lease, FailOutcome::Queued, "", 0, 0); },
       "invalid failure state"},
      {"fail negative delay",
       [&] { return fail_job(storage(), lease, FailOutcome::Queued, "c", 0, -1); },
       "invalid failure state"},
      {"fail negative now",
       [&] { return fail_job(storage(), lease, FailOutcome::Queued, "c", -1, 0); },
       "invalid failure state"},
      {"fail overflow",
       [&] { return fail_job(storage(), lease, FailOutcome::Queued, "c", INT64_MAX, 1); },
       "retry overflow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.op();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), invalid_value(c.text));
  }
  // Requeue does not refuse a negative time up front: the call goes on to the closed storage and
  // returns its error, the contrast to the cases above.
  auto requeue = requeue_job(storage(), lease, -5);
  ASSERT_FALSE(requeue.ok());
  EXPECT_EQ(to_string(requeue.error()), "job storage: storage has shut down");
}

// A caller can thus tell losing the job from trouble in the storage, whose text is kept behind the
// "job storage: " prefix.
TEST(JobLeaseErrorTest, OnlyTheLostLeaseBecomesAMismatch) {
  EXPECT_TRUE(is_cas_mismatch(job_lease_error(storage::StaleLease{})));
  const JobLeaseError budget = job_lease_error(storage::DeadlineExceeded{});
  EXPECT_EQ(to_string(budget),
            "job storage: transaction exceeded its 50ms SQL budget; rolled back");
  EXPECT_EQ(to_string(job_lease_error(storage::InvalidConfiguration{"x"})),
            "job storage: invalid storage configuration: x");
}

TEST(JobTimeTest, ClockBeforeTheEpochReadsZero) {
  ManualClock clock(-5);
  EXPECT_EQ(unix_time_ms(clock), 0);
  clock.set_ms(1234);
  EXPECT_EQ(unix_time_ms(clock), 1234);
  // Without a clock argument the value cannot be fixed, so the test only sets a lower bound. A
  // result in seconds would be a thousand times too small and fail it.
  EXPECT_GT(unix_time_ms(), 1'600'000'000'000);
}

}  // namespace
}  // namespace corvale::jobs::testing
