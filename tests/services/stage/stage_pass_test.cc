// The shared stage loop with a stage made of scripted hooks: which hooks a
// pass calls and in what order, when the job is held and released, how a
// failed attempt is classified and recorded, and what each outcome is.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/await_task.h"
#include "services/stage/stage_batch_pass.h"
#include "services/stage/stage_pass.h"

namespace corvale::worker {
namespace {

using corvale::testing::await_on_runtime;
using services::kStageOverrunTries;
using services::run_stage_pass;
using services::StagePass;
using jobs::describe;
using jobs::FailOutcome;
using jobs::StageOutcome;
namespace stage_outcome = jobs::stage_outcome;

// The tests spell this id out in their expected strings, such as LeaseLost(7) and settle 7, so
// changing it means changing those too.
constexpr int64_t kJob = 7;

// The value is taken by value so that the coroutine frame owns its copy. A hook can then pass a
// member or a temporary, and nothing dangles if the step runs later than the call.
template <class T>
StageStep<T> ready(Result<T, WorkerError> value) {
  co_return value;
}
// No argument means success. An error is moved into the failed result, so a hook can forward its
// scripted optional as it is.
StageStep<void> done(std::optional<WorkerError> error = std::nullopt) {
  if (error) co_return Err{std::move(*error)};
  co_return Result<void, WorkerError>{};
}

// The runner answers this error with LeaseLost, whether it comes from the attempt or from writing
// the failure.
WorkerError lost_lease() { return worker_error::Job{jobs::JobLeaseError::CasMismatch{}}; }
WorkerError protocol(const std::string& text) { return protocol_error(text); }
// A storage deadline wrapped in a lease error, wrapped in a worker error. The runner has to see
// through both layers to treat it as an overrun and try the step again.
WorkerError overrun() {
  return worker_error::Job{
      jobs::JobLeaseError::Storage{storage::StorageError{storage::DeadlineExceeded{}}}};
}

// A stage whose hooks write what they are called with to `trace` and answer
// what the test set.
struct FakeStage {
  std::vector<std::string> trace;
  // The job between hold and release. It outlives a pass that ends with an error after the hold,
  // and the next settle_left_over clears it.
  std::optional<jobs::JobLease> held;

  // An empty error lets its hook succeed.
  std::optional<WorkerError> settle_error, prepare_error, lease_lost_error, record_error;
  // A good result around an empty optional means there was nothing to claim, which ends the pass
  // as Idle. An Err means the claim itself failed, which ends it with an error.
  Result<std::optional<jobs::JobLease>, WorkerError> claimed = std::optional<jobs::JobLease>{};
  std::optional<StageFailure> over_limit;
  // Three answers are possible: an outcome that becomes the pass's own, an AttemptFailed that goes
  // on to be classified and recorded, or an Err of the hook itself. Such an Err ends the pass with
  // the job still held, unless it is an overrun, which is recorded as the job's failure.
  Result<AttemptEnd, WorkerError> attempt = AttemptEnd{StageOutcome{stage_outcome::Idle{}}};
  // Empty lets a failure go on to classify and record. An outcome here ends the pass with that
  // outcome instead.
  Result<std::optional<StageOutcome>, WorkerError> before = std::optional<StageOutcome>{};
  StageFailure failure{"crash", FailOutcome::Queued};

  // The hooks capture this and read the fields when they are called. A test may therefore change a
  // field after taking the pass, but the stage must stay in place for as long as the pass is used.
  StagePass pass(bool retry_names_code = true) {
    StagePass p;
    p.settle_left_over = [this] {
      // The id is added only when a job was left over, so a trace tells a settle with work to do
      // (settle 7) from an empty one (settle).
      trace.push_back(held ? "settle " + std::to_string(held->job_id) : "settle");
      // A settle that fails keeps the job held, so a later pass can try again.
      if (held && !settle_error) held.reset();
      return done(settle_error);
    };
    p.prepare = [this] {
      trace.push_back("prepare");
      return done(prepare_error);
    };
    p.claim = [this] {
      trace.push_back("claim");
      return ready(claimed);
    };
    // Leaves nothing in the trace, so the expected traces do not show when the limit is asked
    // about.
    p.over_limit = [this](const jobs::JobLease&) { return over_limit; };
    p.hold = [this](const jobs::JobLease& job) {
      trace.push_back("hold");
      held = job;
    };
    p.release = [this] {
      trace.push_back("release");
      held.reset();
    };
    p.run_attempt = [this](jobs::JobLease&) {
      trace.push_back("attempt");
      return ready(attempt);
    };
    p.lease_lost = [this](const jobs::JobLease&) {
      trace.push_back("lease lost");
      return done(lease_lost_error);
    };
    // The error's text goes into the trace to prove that the runner hands over the attempt's own
    // error, here and in classify.
    p.before_record = [this](jobs::JobLease&, const WorkerError& error) {
      trace.push_back("before " + to_string(error));
      return ready(before);
    };
    p.classify = [this](const jobs::JobLease&, const WorkerError& error) {
      trace.push_back("classify " + to_string(error));
      return failure;
    };
    // The fate is written as its number. Queued is 0, so the default failure gives "record crash
    // 0".
    p.record = [this](const jobs::JobLease&, const StageFailure& f) {
      trace.push_back("record " + f.code + " " + std::to_string(static_cast<int>(f.outcome)));
      return done(record_error);
    };
    p.retry_names_code = retry_names_code;
    return p;
  }

  // Each later claim yields this same lease again, so a test that runs a second pass must reset
  // claimed to get an idle one.
  void claims_a_job() {
    jobs::JobLease job;
    job.job_id = kJob;
    claimed = std::optional<jobs::JobLease>{job};
  }
  // The failure travels inside a successful result: the hook worked, the job did not. Assigning an
  // Err to attempt instead takes the path of a broken hook.
  void attempt_fails(WorkerError error) { attempt = AttemptEnd{AttemptFailed{std::move(error)}}; }

  // Builds a new pass on each call but over the same fields, so held and trace carry over from one
  // run to the next.
  std::string run(bool retry_names_code = true) {
    StagePass p = pass(retry_names_code);
    auto outcome = await_on_runtime(run_stage_pass(p));
    return outcome.ok() ? describe(*outcome) : "error: " + to_string(outcome.error());
  }
};

using Trace = std::vector<std::string>;

TEST(StagePass, NoClaimableJobIsIdleAndHoldsNothing) {
  FakeStage stage;
  EXPECT_EQ(stage.run(), "Idle");
  // Without a job there is no hold, and so no release either.
  EXPECT_EQ(stage.trace, (Trace{"settle", "prepare", "claim"}));
  EXPECT_FALSE(stage.held);
}

// Even a Failed outcome is passed through without classify or record, because the attempt reported
// it as an outcome and not as an AttemptFailed.
TEST(StagePass, AnOutcomeOfTheAttemptIsThePassesAndReleasesTheJob) {
  for (const StageOutcome& outcome :
       {StageOutcome{stage_outcome::Completed{kJob, 3}}, StageOutcome{stage_outcome::Yielded{kJob}},
        StageOutcome{stage_outcome::Failed{kJob, "file_changed"}}}) {
    FakeStage stage;
    stage.claims_a_job();
    stage.attempt = AttemptEnd{outcome};
    EXPECT_EQ(stage.run(), describe(outcome));
    EXPECT_EQ(stage.trace, (Trace{"settle", "prepare", "claim", "hold", "attempt", "release"}));
    EXPECT_FALSE(stage.held);
  }
}

TEST(StagePass, ALostLeaseOfTheAttemptRecordsNothing) {
  FakeStage stage;
  stage.claims_a_job();
  stage.attempt_fails(lost_lease());
  EXPECT_EQ(stage.run(), "LeaseLost(7)");
  EXPECT_EQ(stage.trace,
            (Trace{"settle", "prepare", "claim", "hold", "attempt", "lease lost", "release"}));
  EXPECT_FALSE(stage.held);

  // When the lease_lost hook fails, its error replaces the LeaseLost outcome and the release is
  // skipped, which leaves the job for the next settle.
  FakeStage failing;
  failing.claims_a_job();
  failing.attempt_fails(lost_lease());
  failing.lease_lost_error = protocol("cannot stop");
  EXPECT_EQ(failing.run(), "error: " + to_string(protocol("cannot stop")));
  ASSERT_TRUE(failing.held);
  EXPECT_EQ(failing.held->job_id, kJob);
}

TEST(StagePass, AFailedAttemptIsClassifiedRecordedAndReleased) {
  struct Case {
    FailOutcome fate;
    bool retry_names_code;
    std::string outcome;
  };
  // The flag changes only the Retry text: the Failed row has it off and still names its code.
  const Case cases[] = {
      {FailOutcome::Queued, true, "Retry(7, crash)"},
      {FailOutcome::Queued, false, "Retry(7)"},
      {FailOutcome::Failed, false, "Failed(7, crash)"},
      {FailOutcome::Blocked, true, "Blocked(7, crash)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    FakeStage stage;
    stage.claims_a_job();
    stage.attempt_fails(protocol("bad reply"));
    stage.failure.outcome = c.fate;
    EXPECT_EQ(stage.run(c.retry_names_code), c.outcome);
    // Both before_record and classify must see this same error, and in this order, with the
    // release coming only after the record.
    const std::string error = to_string(protocol("bad reply"));
    EXPECT_EQ(stage.trace,
              (Trace{"settle", "prepare", "claim", "hold", "attempt", "before " + error,
                     "classify " + error,
                     "record crash " + std::to_string(static_cast<int>(c.fate)), "release"}));
    EXPECT_FALSE(stage.held);
  }
}

// A lost lease while recording counts as an outcome, so the job is released. Another error there
// ends the pass before the release, since the failure has not been written.
TEST(StagePass, WritingTheFailureLosesTheLeaseOrEndsThePassWithTheJobHeld) {
  FakeStage lost;
  lost.claims_a_job();
  lost.attempt_fails(protocol("bad reply"));
  lost.record_error = lost_lease();
  EXPECT_EQ(lost.run(), "LeaseLost(7)");
  EXPECT_FALSE(lost.held);
  EXPECT_EQ(lost.trace.back(), "release");

  FakeStage failing;
  failing.claims_a_job();
  failing.attempt_fails(protocol("bad reply"));
  failing.record_error = protocol("disk full");
  EXPECT_EQ(failing.run(), "error: " + to_string(protocol("disk full")));
  ASSERT_TRUE(failing.held);
  EXPECT_NE(failing.trace.back(), "release");
}

TEST(StagePass, AnOutcomeBeforeTheRecordSettlesTheFailureUnrecorded) {
  FakeStage stage;
  stage.claims_a_job();
  stage.attempt_fails(worker_error::PlaybackPriority{});
  stage.before = std::optional<StageOutcome>{stage_outcome::Yielded{kJob}};
  EXPECT_EQ(stage.run(), "Yielded(7)");
  // The seven steps are settle, prepare, claim, hold, attempt, before and release, so classify is
  // skipped as well as record.
  EXPECT_EQ(stage.trace.size(), 7u);
  EXPECT_EQ(stage.trace.back(), "release");
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix
  // "record".
  for (const std::string& step : stage.trace) EXPECT_EQ(step.rfind("record", 0), std::string::npos);
}

// The limit is checked between the claim and the hold. The failure is recorded for a job that was
// never held, which is why no release follows.
TEST(StagePass, AFailureOverTheLimitIsRecordedWithoutHoldOrAttempt) {
  FakeStage stage;
  stage.claims_a_job();
  stage.over_limit = StageFailure{"attempt_limit", FailOutcome::Failed};
  EXPECT_EQ(stage.run(), "Failed(7, attempt_limit)");
  EXPECT_EQ(stage.trace, (Trace{"settle", "prepare", "claim",
                                "record attempt_limit " +
                                    std::to_string(static_cast<int>(FailOutcome::Failed))}));
  EXPECT_FALSE(stage.held);
}

// Each failing hook is the last entry of its trace: the steps build on one another, and none runs
// after an error.
TEST(StagePass, AnErrorBeforeTheClaimEndsThePass) {
  FakeStage settle;
  settle.settle_error = protocol("settle");
  EXPECT_EQ(settle.run(), "error: " + to_string(protocol("settle")));
  EXPECT_EQ(settle.trace, (Trace{"settle"}));

  FakeStage prepare;
  prepare.prepare_error = protocol("prepare");
  EXPECT_EQ(prepare.run(), "error: " + to_string(protocol("prepare")));
  EXPECT_EQ(prepare.trace, (Trace{"settle", "prepare"}));

  FakeStage claim;
  claim.claimed = Err{protocol("claim")};
  EXPECT_EQ(claim.run(), "error: " + to_string(protocol("claim")));
  EXPECT_EQ(claim.trace, (Trace{"settle", "prepare", "claim"}));
}

TEST(StagePass, AJobLeftHeldByAnAttemptErrorIsSettledByTheNextPass) {
  FakeStage stage;
  stage.claims_a_job();
  stage.attempt = Err{protocol("pipe gone")};
  EXPECT_EQ(stage.run(), "error: " + to_string(protocol("pipe gone")));
  ASSERT_TRUE(stage.held);

  stage.trace.clear();
  // Without this the second pass would claim job 7 again and run into the same attempt error. Now
  // its trace shows that the left-over job is settled before anything new is claimed.
  stage.claimed = std::optional<jobs::JobLease>{};
  EXPECT_EQ(stage.run(), "Idle");
  EXPECT_EQ(stage.trace, (Trace{"settle 7", "prepare", "claim"}));
  EXPECT_FALSE(stage.held);
}

// Writes past their budget never end a pass by themselves: the catalogue
// steps are made again, and an attempt whose own write overran is recorded
// as a failure with that reason and the stage's fate.
TEST(StagePass, OverrunsAreMadeAgainOrRecordedAsTheJobsFailure) {
  struct Step {
    std::string name;
    int overruns;  // in a row before the step succeeds
    std::string outcome;
    Trace trace;
  };
  // Two overruns take three calls, the last of which succeeds. With kStageOverrunTries overruns no
  // call succeeds, and the three claims in that trace tie the row to the constant's present value.
  // In the record row the overrun replaces the code crash, while the fate 0 (Queued) still comes
  // from classify.
  const std::vector<Step> steps = {
      {"claim", 2, "Completed(7, 1)",
       Trace{"settle", "prepare", "claim", "claim", "claim", "hold", "attempt", "release"}},
      {"claim", kStageOverrunTries, "error: " + to_string(overrun()),
       Trace{"settle", "prepare", "claim", "claim", "claim"}},
      {"record", 2, "Retry(7, write_budget_exceeded)",
       Trace{"settle", "prepare", "claim", "hold", "attempt", "before " + to_string(overrun()),
             "classify " + to_string(overrun()), "record write_budget_exceeded 0",
             "record write_budget_exceeded 0", "record write_budget_exceeded 0", "release"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name + " " + std::to_string(step.overruns));
    FakeStage stage;
    stage.claims_a_job();
    stage.attempt = AttemptEnd{StageOutcome{stage_outcome::Completed{kJob, 1}}};
    StagePass p = stage.pass();
    // Shared by reference with the replaced hook, so it counts down across the tries. Starting at
    // 2, the calls see 2, 1 and 0: overrun, overrun, success.
    int left = step.overruns;
    if (step.name == "claim") {
      p.claim = [&] {
        stage.trace.push_back("claim");
        // The type is named because an Err alone gives the template nothing to deduce it from.
        if (left-- > 0) return ready<std::optional<jobs::JobLease>>(Err{overrun()});
        return ready(stage.claimed);
      };
    } else {
      // The attempt's own commit overran; then so does the failure's
      // record, twice.
      stage.attempt = Err{overrun()};
      p.record = [&](const jobs::JobLease&, const StageFailure& f) {
        stage.trace.push_back("record " + f.code + " " +
                              std::to_string(static_cast<int>(f.outcome)));
        return done(left-- > 0 ? std::optional<WorkerError>(overrun()) : std::nullopt);
      };
    }
    // Runs p directly, since stage.run() would build a new pass without the replaced hook.
    auto outcome = corvale::testing::await_on_runtime(run_stage_pass(p));
    EXPECT_EQ(outcome.ok() ? describe(*outcome) : "error: " + to_string(outcome.error()),
              step.outcome);
    EXPECT_EQ(stage.trace, step.trace);
  }
}

// A stage with a failure type of its own: the runner reads only the kind the
// stage gives each failure, hands the stage back its own value, and makes
// as many tries and writes the overrun code as the stage sets.
struct OwnError {
  StageErrorKind kind = StageErrorKind::Other;
  std::string text;
};

// The same runner over an error type it knows nothing about. The table varies the number of tries,
// the overrun code and the hook that fails.
TEST(StagePass, AStagesOwnFailureTypeIsReadByItsKind) {
  using Own = services::StagePassOf<OwnError>;
  struct Case {
    std::string name;
    int tries;
    // Empty keeps the code that classify chose, even when the attempt overran.
    std::optional<std::string> overrun_code;
    std::optional<OwnError> claim_error;    // every claim
    std::optional<OwnError> attempt_error;  // the attempt's failure
    std::optional<OwnError> record_error;   // every record
    std::string outcome;
    Trace trace;
  };
  const OwnError overran{StageErrorKind::Overrun, "overran"};
  const OwnError lost{StageErrorKind::LeaseLost, "lost"};
  const OwnError broke{StageErrorKind::Other, "broke"};
  // The tries count calls, not repeats: one try means a single claim, two tries mean two. Only
  // overruns are made again, so the "broke" claim is called once although three tries are allowed.
  // When the record runs out of tries the pass ends with the error and no release.
  const std::vector<Case> cases = {
      {"claim overruns, one try", 1, std::nullopt, overran, std::nullopt, std::nullopt,
       "error: overran", Trace{"claim"}},
      {"claim overruns, two tries", 2, std::nullopt, overran, std::nullopt, std::nullopt,
       "error: overran", Trace{"claim", "claim"}},
      {"claim fails otherwise", 3, std::nullopt, broke, std::nullopt, std::nullopt,
       "error: broke", Trace{"claim"}},
      {"attempt overran, code kept", 1, std::nullopt, std::nullopt, overran, std::nullopt,
       "Retry(7, crash)",
       Trace{"claim", "hold", "attempt", "before overran", "classify overran", "record crash",
             "release"}},
      {"attempt overran, budget code", 1, std::string(services::kWriteBudgetCode), std::nullopt,
       overran, std::nullopt, "Retry(7, write_budget_exceeded)",
       Trace{"claim", "hold", "attempt", "before overran", "classify overran",
             "record write_budget_exceeded", "release"}},
      {"attempt lost its lease", 1, std::nullopt, std::nullopt, lost, std::nullopt,
       "LeaseLost(7)", Trace{"claim", "hold", "attempt", "lease lost", "release"}},
      {"record overruns, one try", 1, std::nullopt, std::nullopt, broke, overran,
       "error: overran",
       Trace{"claim", "hold", "attempt", "before broke", "classify broke", "record crash"}},
      {"record loses the lease", 1, std::nullopt, std::nullopt, broke, lost, "LeaseLost(7)",
       Trace{"claim", "hold", "attempt", "before broke", "classify broke", "record crash",
             "release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace trace;
    // Captures nothing and takes the error by value, so the coroutine depends on nothing outside
    // its own frame.
    auto step = [](std::optional<OwnError> error) -> Own::Step<void> {
      if (error) co_return Err{std::move(*error)};
      co_return Result<void, OwnError>{};
    };
    Own pass;
    // Settle and prepare write no trace here, which is why the expected traces begin at the claim.
    pass.settle_left_over = [&] { return step(std::nullopt); };
    pass.prepare = [&] { return step(std::nullopt); };
    // A coroutine lambda reads its captures through the closure, which is stored in pass. The pass
    // must therefore stay alive until the run has ended.
    pass.claim = [&]() -> Own::Step<std::optional<jobs::JobLease>> {
      trace.push_back("claim");
      if (c.claim_error) co_return Err{*c.claim_error};
      jobs::JobLease job;
      job.job_id = kJob;
      co_return std::optional<jobs::JobLease>{job};
    };
    // over_limit is left unset, so the runner must get from the claim to the hold without it.
    pass.hold = [&](const jobs::JobLease&) { trace.push_back("hold"); };
    pass.release = [&] { trace.push_back("release"); };
    pass.run_attempt = [&](jobs::JobLease&) -> Own::Step<StageAttemptEnd<OwnError>> {
      trace.push_back("attempt");
      // Wrapped as a failed attempt rather than returned as an Err, so that it reaches lease_lost
      // or before_record according to its kind.
      if (c.attempt_error)
        co_return StageAttemptEnd<OwnError>{StageAttemptFailed<OwnError>{*c.attempt_error}};
      co_return StageAttemptEnd<OwnError>{StageOutcome{stage_outcome::Completed{kJob, 1}}};
    };
    pass.lease_lost = [&](const jobs::JobLease&) {
      trace.push_back("lease lost");
      return step(std::nullopt);
    };
    pass.before_record = [&](jobs::JobLease&, const OwnError& e)
        -> Own::Step<std::optional<StageOutcome>> {
      trace.push_back("before " + e.text);
      co_return std::optional<StageOutcome>{};
    };
    pass.classify = [&](const jobs::JobLease&, const OwnError& e) {
      trace.push_back("classify " + e.text);
      return StageFailure{"crash", FailOutcome::Queued};
    };
    pass.record = [&](const jobs::JobLease&, const StageFailure& f) {
      trace.push_back("record " + f.code);
      return step(c.record_error);
    };
    // The runner learns from this alone whether an error is an overrun, a lost lease or something
    // else. The text plays no part in it.
    pass.error_kind = [](const OwnError& e) { return e.kind; };
    pass.retry_names_code = true;
    pass.overrun_tries = c.tries;
    pass.overrun_code = c.overrun_code;
    auto outcome = await_on_runtime(run_stage_pass(pass));
    EXPECT_EQ(outcome.ok() ? describe(*outcome) : "error: " + outcome.error().text, c.outcome);
    EXPECT_EQ(trace, c.trace);
  }
}

// The batch form: one claim of a group, one attempt over it, then each job
// the attempt failed classified and recorded in order; an empty group ends
// the pass before any attempt, and an error of a hook ends it there.
TEST(StageBatchPass, ClaimsAGroupAttemptsItOnceAndRecordsEachFailedJob) {
  struct Case {
    std::vector<int> group;
    // Listed in the order the attempt reports them. With {3, 1} the trace has job 3 first, so the
    // failures are handled in reported order and not in the group's.
    std::vector<int> fail;
    // The job whose record fails. The jobs after it are then neither classified nor recorded: in
    // the last case job 2 never appears in the trace.
    std::optional<int> record_error_at;
    bool attempt_error = false;
    // The number of claimed jobs, then of failed ones: "3 2" is a group of three with two
    // failures.
    std::string end;
    Trace trace;
  };
  const std::vector<Case> cases = {
      {{}, {}, std::nullopt, false, "0 0", {"claim"}},
      {{1, 2, 3}, {}, std::nullopt, false, "3 0", {"claim", "attempt 3"}},
      {{1, 2, 3},
       {3, 1},
       std::nullopt,
       false,
       "3 2",
       {"claim", "attempt 3", "classify 3", "record 3 crash", "classify 1", "record 1 crash"}},
      {{1, 2, 3}, {2}, std::nullopt, true, "error: worker protocol: boom", {"claim", "attempt 3"}},
      {{1, 2},
       {1, 2},
       1,
       false,
       "error: worker protocol: boom",
       {"claim", "attempt 2", "classify 1", "record 1 crash"}},
  };
  for (const Case& c : cases) {
    Trace trace;
    services::StageBatchPass<int> p;
    p.claim = [&] {
      trace.push_back("claim");
      return ready(Result<std::vector<int>, WorkerError>{c.group});
    };
    p.run_attempt = [&](std::vector<int>& jobs) {
      trace.push_back("attempt " + std::to_string(jobs.size()));
      std::vector<services::BatchAttemptFailed<int>> failed;
      for (int job : c.fail) failed.push_back({job, protocol("job " + std::to_string(job))});
      // The failures collected above are dropped when the attempt itself errors, so the case that
      // lists job 2 expects no classify.
      if (c.attempt_error)
        return ready(Result<std::vector<services::BatchAttemptFailed<int>>, WorkerError>{
            Err{protocol("boom")}});
      return ready(Result<std::vector<services::BatchAttemptFailed<int>>, WorkerError>{failed});
    };
    p.classify = [&](const int& job, const WorkerError& e) {
      trace.push_back("classify " + std::to_string(job));
      // Each failure carries its own job's number in the text, so this catches an error paired
      // with the wrong job.
      EXPECT_EQ(to_string(e), "worker protocol: job " + std::to_string(job));
      return StageFailure{"crash", FailOutcome::Failed};
    };
    p.record = [&](const int& job, const StageFailure& f) {
      trace.push_back("record " + std::to_string(job) + " " + f.code);
      // An empty optional equals no number, so without record_error_at the record succeeds for
      // each job.
      return done(c.record_error_at == job ? std::optional<WorkerError>(protocol("boom"))
                                           : std::nullopt);
    };
    auto end = await_on_runtime(services::run_stage_batch_pass(p));
    EXPECT_EQ(end.ok() ? std::to_string(end->claimed) + " " + std::to_string(end->failed)
                       : "error: " + to_string(end.error()),
              c.end);
    EXPECT_EQ(trace, c.trace);
  }
}

}  // namespace
}  // namespace corvale::worker
