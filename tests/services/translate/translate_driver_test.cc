// The translation driver against a fixture catalogue, with the runner and
// the hints loader replaced: the claim, the hints cache and the failure
// records are the driver's own.
#include "services/translate/translate_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "support/await_task.h"
#include "translation/glossary/work_hints.h"
#include "translation_catalogue.h"

namespace corvale::services::translate {
namespace {

// The translation stage's fixtures (tests/translation/stage/).
namespace testing = translation::stage::testing;

using namespace std::chrono_literals;
using corvale::testing::await_on_runtime;
using corvale::testing::sql_text;
using testing::ArmedClock;
using testing::kNow;
using Kind = TranslatePassOutcome::Kind;
using TWE = TranslateWorkerError;

// The revision `r1` of `runtime_` plus the suffix the claim request adds. Jobs are inserted with
// the same value as their model revision, so a change to the revision has to reach both.
const std::string kRev = "r1+prompt2";

// Two clocks are at work: `store_clock_` is the catalogue's own and can be armed to exhaust an SQL
// budget, while `clock_now_` is what the driver and the resource budget read. Moving the second
// makes hints age and retries fall due without touching the first.
class Driver : public testing::TranslationCatalogue {
 protected:
  Driver() { clock_ = store_clock_; }

  void SetUp() override {
    TranslationCatalogue::SetUp();
    // Optional, since the storage is set up only by the base SetUp. One context serves all passes
    // of a test, which is how cached hints carry over from one pass to the next.
    ctx_.emplace(StageContext{.storage = storage(), .worker = nullptr, .lease_owner = "translate:1:1"});
    // `request_` was built before this assignment and still yields `r1`, because it refers to
    // `runtime_` instead of holding a copy.
    runtime_.spec.revision = "r1";
    make_budget();
    deps_.clock = clock_now_;
    deps_.log = [this](std::string_view line) { lines_.emplace_back(line); };
    deps_.load_hints = [this](storage::Storage, int64_t media,
                              std::string target) -> asio::awaitable<std::optional<WorkHints>> {
      loads_.push_back(std::to_string(media) + ":" + target);
      if (media == failing_media_) co_return std::nullopt;
      WorkHints hints;
      hints.work_id = media;
      hints.target_lang = target;
      co_return hints;
    };
    deps_.run = [this](ClaimedTranslateJob& job, const TranslateRunRequest&, StageContext&,
                       int64_t& stored, std::string,
                       std::shared_ptr<WorkHints> hints)
        -> asio::awaitable<Result<TranslateJobOutcome, TWE>> {
      ran_.push_back({job.job_id, job.attempts, hints != nullptr});
      // Runs while the job is leased and before any result, which lets a test change the row under
      // the driver.
      if (before_result_) before_result_(job);
      // Only errors are scripted, each used once. On an error the row is left to the driver; on
      // success the fake marks the job done itself.
      if (!results_.empty()) {
        TWE error = results_.front();
        results_.erase(results_.begin());
        co_return Err{std::move(error)};
      }
      exec("UPDATE job SET state='done' WHERE id=" + std::to_string(job.job_id));
      stored += 3;
      co_return TranslateJobOutcome{TranslateJobOutcome::Kind::Done, job.job_id, job.media_id,
                                    stored};
    };
  }

  // A budget on the test clock with the memory of `memory_`.
  void make_budget() {
    resources_budget::BudgetDeps d = testing::test_budget_deps(clock_now_);
    d.memory_env = [this]() -> std::optional<std::string> { return memory_; };
    d.translation_wake = std::make_shared<WakeSignal>();
    budget_ = std::make_unique<resources_budget::ResourceBudget>(std::move(d));
    // Assigning `budget_` destroyed the former budget, so the driver's pointer must be renewed
    // each time.
    deps_.budget = budget_.get();
  }

  // A translate job of a new wanted media item; its id.
  int64_t add_translate_job(const std::string& target = "ko", std::optional<int64_t> media = {}) {
    const int64_t m = media ? *media : add_media({.work_id = add_work()});
    const int64_t file = add_file(m);
    const std::string n = std::to_string(++jobs_);
    exec("INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) "
         "VALUES(" +
         sql_text("translate:" + std::to_string(file) + ":1:" + n + ":" + target + ":" + kRev) +
         "," + std::to_string(file) + ",1,'translate','queued'," +
         sql_text(R"({"config_digest":"d","target":")" + target + R"(","model_revision":")" +
                  kRev + R"("})") +
         ")");
    return query("SELECT max(id) FROM job");
  }

  int64_t media_of(int64_t job) {
    return query("SELECT f.media_id FROM job j JOIN file_entry f ON f.id=j.file_id WHERE j.id=" +
                 std::to_string(job));
  }

  std::string job_field(int64_t job, const std::string& column) {
    return corvale::testing::writer_query_text(
        storage(), "SELECT coalesce(CAST(" + column + " AS TEXT),'NULL') FROM job WHERE id=" +
                       std::to_string(job));
  }

  Result<TranslatePassOutcome, TWE> pass() {
    return await_on_runtime(translate_next_job(*ctx_, request_, deps_));
  }

  TranslatePassOutcome ok_pass() {
    auto got = pass();
    EXPECT_TRUE(got.ok()) << (got.ok() ? "" : to_string(got.error()));
    // After an error the caller gets the default outcome, which equals an idle pass; the
    // EXPECT_TRUE above is what fails the test.
    return got.ok() ? *got : TranslatePassOutcome{};
  }

  struct Ran {
    int64_t job = 0;
    int64_t attempts = 0;
    bool with_hints = false;
    friend bool operator==(const Ran&, const Ran&) = default;
  };

  std::shared_ptr<ArmedClock> store_clock_ = std::make_shared<ArmedClock>();
  std::shared_ptr<ManualClock> clock_now_ = std::make_shared<ManualClock>(kNow);
  std::optional<std::string> memory_ = "16384";
  std::unique_ptr<resources_budget::ResourceBudget> budget_;
  TranslateDriverDeps deps_;
  std::optional<StageContext> ctx_;
  records::EngineConfig runtime_;
  std::atomic<bool> restart_{false};
  TranslateRunRequest request_{.runtime = runtime_, .targets = {"ko", "en"}, .restart = restart_,
                                .progress = {}};

  std::vector<std::string> lines_;
  std::vector<std::string> loads_;
  std::vector<Ran> ran_;
  std::vector<TWE> results_;
  std::function<void(const ClaimedTranslateJob&)> before_result_;
  int64_t failing_media_ = -1;
  int jobs_ = 0;
};

TEST_F(Driver, NothingReadyOrPausedIsIdleAndLeavesTheCache) {
  // Planted by hand: passes that claim nothing, first for want of a job and then because of the
  // pause, must neither drop nor reload it.
  ctx_->hints_cache = CachedHints{.hints = nullptr, .media_id = 7, .target = "ko"};
  EXPECT_EQ(ok_pass(), TranslatePassOutcome{});
  const int64_t job = add_translate_job();
  set_setting("subtitles.paused", "true");
  EXPECT_EQ(ok_pass(), TranslatePassOutcome{});
  ASSERT_TRUE(ctx_->hints_cache);
  EXPECT_EQ(ctx_->hints_cache->media_id, 7);
  EXPECT_EQ(job_field(job, "state"), "queued");
  EXPECT_TRUE(ran_.empty());
  EXPECT_TRUE(loads_.empty());
}

TEST_F(Driver, HintsAreLoadedOncePerMediaAndTargetFor120Seconds) {
  const int64_t first = add_translate_job("ko");
  const int64_t media = media_of(first);
  const int64_t second = add_translate_job("ko", media);
  const int64_t third = add_translate_job("ko", media);
  const int64_t english = add_translate_job("en", media);

  EXPECT_EQ(ok_pass(), (TranslatePassOutcome{.kind = Kind::Done, .job_id = first,
                                             .media_id = media, .stored_lines = 3}));
  // At 119 s the hints still serve; at 120 s they are loaded again, so the age has to be below the
  // limit.
  clock_now_->advance(119s);
  EXPECT_EQ(ok_pass().job_id, second);
  EXPECT_EQ(loads_.size(), 1u);
  clock_now_->advance(1s);  // 120 s since the load
  EXPECT_EQ(ok_pass().job_id, third);
  // The hints are 0 s old here, but for `ko`. The cache has one slot, so the `en` load replaces
  // them.
  EXPECT_EQ(ok_pass().job_id, english);
  const std::string m = std::to_string(media);
  EXPECT_EQ(loads_, (std::vector<std::string>{m + ":ko", m + ":ko", m + ":en"}));
  ASSERT_TRUE(ctx_->hints_cache);
  EXPECT_EQ(ctx_->hints_cache->target, "en");
}

TEST_F(Driver, AFailedHintsLoadStillRunsTheJobWithoutHints) {
  const int64_t job = add_translate_job();
  failing_media_ = media_of(job);
  EXPECT_EQ(ok_pass().kind, Kind::Done);
  EXPECT_EQ(ran_, (std::vector<Ran>{{job, 1, false}}));
}

TEST_F(Driver, FailuresAreRecordedByTheirCodeAndAttempt) {
  const int64_t blocked = add_translate_job();
  // An unusable engine blocks the job on its first attempt, without the retries a time-out gets
  // below.
  results_ = {TWE::InitializationFailed{"model_missing", "no model", InitFault::EngineUnusable}};
  EXPECT_EQ(ok_pass(), (TranslatePassOutcome{.kind = Kind::Blocked, .job_id = blocked,
                                             .code = "model_missing"}));
  EXPECT_EQ(job_field(blocked, "state"), "blocked");
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "translate job " + std::to_string(blocked) +
                        ": translation worker initialization failed (model_missing): no model"}));

  const int64_t timing_out = add_translate_job();
  std::vector<Kind> kinds;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    results_ = {TWE::TimedOut{}};
    const TranslatePassOutcome out = ok_pass();
    kinds.push_back(out.kind);
    EXPECT_EQ(out.job_id, timing_out);
    EXPECT_EQ(out.code, "worker_timeout");
    // The clock stands still during a pass, so the due time is exactly 5000 ms on, after the third
    // and last attempt as well.
    EXPECT_EQ(job_field(timing_out, "next_attempt_ms"), std::to_string(clock_now_->now_ms() + 5000));
    EXPECT_EQ(job_field(timing_out, "error_code"), "worker_timeout");
    EXPECT_EQ(ok_pass(), TranslatePassOutcome{}) << "not due before 5000 ms";
    clock_now_->advance(5s);
  }
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Requeued, Kind::Requeued, Kind::Failed}));
  EXPECT_EQ(job_field(timing_out, "state"), "failed");
  // The delay is over by now, so the pass is idle because the job has failed, not because it has
  // to wait.
  EXPECT_EQ(ok_pass(), TranslatePassOutcome{});
}

TEST_F(Driver, LongCodesAreCutToTheirStoredLength) {
  const std::string ascii(130, 'c');
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xC3\xA9";  // 100 characters, 200 bytes
  // Two limits apply. 130 ASCII characters are cut to 120 characters; 100 two-byte characters are
  // under that but take 200 bytes, so they are cut to 128 bytes, which is 64 whole characters.
  const std::string cut_wide = wide.substr(0, 128);
  for (const auto& [code, stored] :
       std::vector<std::pair<std::string, std::string>>{{ascii, ascii.substr(0, 120)},
                                                        {wide, cut_wide}}) {
    // The job before it waits for its retry on a clock that stands still, so the pass takes this
    // one.
    const int64_t job = add_translate_job();
    results_ = {TWE::TranslationFailed{code, "m"}};
    const TranslatePassOutcome out = ok_pass();
    EXPECT_EQ(out.kind, Kind::Requeued);
    EXPECT_EQ(out.code, stored);
    EXPECT_EQ(job_field(job, "error_code"), stored);
  }
  // A byte that is not UTF-8 becomes the three-byte replacement character.
  EXPECT_EQ(stored_error_code("a\xFF"), "a\xEF\xBF\xBD");
}

TEST_F(Driver, ALostLeaseIsReportedWithoutARecord) {
  const int64_t job = add_translate_job();
  // The driver records nothing for a job whose lease it has lost, so the row stays as the claim
  // left it: running and without a code.
  results_ = {TWE::Lease{jobs::JobLeaseError::CasMismatch{}}};
  EXPECT_EQ(ok_pass(), (TranslatePassOutcome{.kind = Kind::LeaseLost, .job_id = job}));
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(job_field(job, "state"), "running");
  EXPECT_EQ(job_field(job, "error_code"), "NULL");

  // The lease goes while the runner fails: the failure finds it gone.
  const int64_t taken = add_translate_job();
  before_result_ = [this](const ClaimedTranslateJob& j) {
    // The driver's failure record depends on the token it claimed with; once the row's token has
    // moved on, the record is not written.
    exec("UPDATE job SET fencing_token=fencing_token+1 WHERE id=" + std::to_string(j.job_id));
  };
  results_ = {TWE::TimedOut{}};
  EXPECT_EQ(ok_pass(), (TranslatePassOutcome{.kind = Kind::LeaseLost, .job_id = taken}));
  EXPECT_EQ(job_field(taken, "error_code"), "NULL");
}

TEST_F(Driver, AClaimPastItsBudgetFailsThePassAndLeasesNothing) {
  const int64_t job = add_translate_job();
  store_clock_->armed = true;
  auto got = pass();
  // Disarmed before the checks, because ASSERT_FALSE can leave the test and job_field uses the
  // storage again.
  store_clock_->armed = false;
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(to_string(got.error()), "transaction exceeded its 50ms SQL budget; rolled back");
  EXPECT_EQ(job_field(job, "state"), "queued");
  EXPECT_TRUE(ran_.empty());
}

TEST_F(Driver, TheClaimRequestFollowsTheBudgetAndTheRunRequest) {
  budget_->set_budget_focus(42);
  // The lease is 60 s from the time passed in. `media_id` stays empty here although a focus is
  // set; it takes the two request fields set below to limit the claim to one item.
  TranslateClaimRequest r = translate_claim_request(*ctx_, request_, kNow, *budget_);
  EXPECT_EQ(r.model_revision, kRev);
  EXPECT_EQ(r.targets_json, R"(["ko","en"])");
  EXPECT_EQ(r.focus_media_id, 42);
  EXPECT_EQ(r.lease_until_ms, kNow + 60'000);
  EXPECT_TRUE(r.allow_any && r.allow_wanted);
  EXPECT_EQ(r.media_id, std::nullopt);

  request_.focus_only = true;
  request_.only_media_id = 42;
  budget_->hold_foreground("play", true);
  // A negative time is raised to 0.
  r = translate_claim_request(*ctx_, request_, -5, *budget_);
  EXPECT_EQ(r.media_id, 42);
  EXPECT_EQ(r.now_ms, 0);
  EXPECT_TRUE(r.allow_any) << "not a low-memory machine";

  memory_ = "8192";
  // The new budget starts without the former hold, so the foreground is held again; with 8192 in
  // place of 16384 it now stops both kinds of claim.
  make_budget();
  budget_->hold_foreground("play", true);
  r = translate_claim_request(*ctx_, request_, kNow, *budget_);
  EXPECT_FALSE(r.allow_any || r.allow_wanted);
}

}  // namespace
}  // namespace corvale::services::translate
