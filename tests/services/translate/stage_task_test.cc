/*
 * Runs a TranslationStageTask one turn at a time on a fixture catalogue, with its worker, driver
 * pass, waits and log replaced by lambdas. SetUp builds the state, the budget and the
 * dependencies, then starts the task; a test sets fixture members, calls turn() and checks the
 * counters, the recorded waits and the stored rows. The replaced waits move a manual clock that
 * the budget shares, so minutes of idle time pass without sleeping. The lambdas read the members
 * when they are called, but the task keeps its own copy of the dependencies, so replacing one of
 * them takes a new task.
 */
#include "services/translate/stage_task.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/await_task.h"
#include "translation_catalogue.h"

namespace corvale::services::translate {
namespace {

// The translation stage's fixtures (tests/translation/stage/).
namespace testing = translation::stage::testing;

using corvale::testing::await_on_runtime;
using std::chrono::milliseconds;
using Kind = TranslatePassOutcome::Kind;

// One wait of the task: how long, and whether a wake could end it.
struct Wait {
  int64_t ms;
  bool wakeable;
  friend bool operator==(const Wait&, const Wait&) = default;
};

class StageTask : public testing::TranslationCatalogue {
 protected:
  void SetUp() override {
    TranslationCatalogue::SetUp();
    server_ = std::filesystem::path(::testing::TempDir()) / "llama-server";
    std::ofstream(server_) << "x";
    state_ = std::make_shared<TranslationState>(storage(), nullptr);
    state_->runtime.server_path = server_.string();
    records::PackSpec spec;
    spec.revision = "r1";
    state_->runtime.pack = translation::make_pack_handle(
        ::testing::TempDir(), spec, [](const records::PackProgress&) {});

    resources_budget::BudgetDeps b = testing::test_budget_deps(clock_);
    b.energy_saver_on = [this] { return energy_saver_; };
    b.memory_env = [this]() -> std::optional<std::string> { return memory_; };
    b.translation_wake = std::make_shared<WakeSignal>();
    budget_ = std::make_unique<resources_budget::ResourceBudget>(std::move(b));

    deps_.clock = clock_;
    deps_.budget = budget_.get();
    deps_.resync = &resync_;
    deps_.transcribed = &transcribed_;
    // A woken wait takes no time on the clock, one that runs out advances it by the full length.
    // `wake_next_` serves a single wait, and `waits_` keeps the length asked for, so a 60 s wait
    // ended by a wake is still recorded as 60'000.
    deps_.wait_wake = [this](milliseconds d) -> asio::awaitable<bool> {
      waits_.push_back({d.count(), true});
      const bool woken = wake_next_;
      wake_next_ = false;
      if (!woken) clock_->advance(d);
      co_return woken;
    };
    // No wake can end this one, so it advances the clock even when `wake_next_` is set and leaves
    // that flag for a later wait.
    deps_.sleep = [this](milliseconds d) -> asio::awaitable<void> {
      waits_.push_back({d.count(), false});
      clock_->advance(d);
      co_return;
    };
    deps_.load_pace = [] {};
    deps_.pack_installed = [](const TranslationRuntime&) { return true; };
    deps_.media_config_digest = [this] { return digest_; };
    deps_.audio_pending = [this](std::string_view) -> Result<bool, std::string> {
      return audio_pending_;
    };
    deps_.worker_running = [this](const TranslateWorkerSlot&) { return running_; };
    deps_.stop_worker = [this](TranslateWorkerSlot&) -> asio::awaitable<void> {
      // Counts only stops that found a worker running, so a test must set `running_` before the
      // turn to see one.
      if (running_) ++stops_;
      running_ = false;
      co_return;
    };
    deps_.ensure_worker = [this](TranslateWorkerSlot&, const records::EngineConfig&)
        -> asio::awaitable<Result<void, TranslateWorkerError>> {
      ++starts_;
      running_ = true;
      co_return Result<void, TranslateWorkerError>{};
    };
    deps_.pass = [this](StageContext& context, const TranslateRunRequest&)
        -> asio::awaitable<StagePassResult> {
      ++passes_;
      // The exchange empties `lose_next_`, so one pass reports the lost write and the next
      // overwrites the context's field with nothing.
      context.lost_write = std::exchange(lose_next_, std::nullopt);
      if (results_.empty()) co_return TranslatePassOutcome{};
      StagePassResult r = std::move(results_.front());
      results_.pop_front();
      co_return r;
    };
    deps_.log = [this](std::string_view line) { lines_.emplace_back(line); };
    task_ = std::make_unique<TranslationStageTask>(state_, deps_);
    // The first turn() of a test is therefore the task's first turn, the one on which a full pass
    // is due.
    await_on_runtime(task_->start());
  }

  void turn() {
    // `waits_` covers the last turn alone, while `passes_`, `starts_` and `stops_` add up over the
    // test unless it resets them.
    waits_.clear();
    await_on_runtime(task_->turn());
  }

  // A wanted media item with a transcribed audio file; the file id.
  int64_t transcribed_file() {
    const int64_t media = add_media();
    const int64_t file = add_file(media);
    add_audio_job(file, 1, "done");
    return file;
  }
  int64_t translate_jobs() {
    return query("SELECT count(*) FROM job WHERE stage='translate'");
  }
  // Empty when the row is missing, since query_text turns both no row and a NULL value into an
  // empty string.
  std::string ready_rule() {
    return query_text("SELECT value_json FROM app_setting WHERE key='translation.ready_rule'");
  }
  std::string query_text(const std::string& sql) {
    std::string out;
    auto lease = storage::lease_read_connection(storage().read_pool(), "test");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(lease->connection(), sql.c_str(), -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
  }

  std::filesystem::path server_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(testing::kNow);
  std::shared_ptr<TranslationState> state_;
  std::unique_ptr<resources_budget::ResourceBudget> budget_;
  std::optional<std::string> memory_ = "16384";
  bool energy_saver_ = false;
  RequestFlag resync_;
  AudioJobSet transcribed_;
  TranslationStageDeps deps_;
  // Declared after the budget, the resync flag and the job set its dependencies point to, so it is
  // destroyed before them.
  std::unique_ptr<TranslationStageTask> task_;
  std::vector<Wait> waits_;
  bool wake_next_ = false;
  bool running_ = false;
  int stops_ = 0;
  int starts_ = 0;
  int passes_ = 0;
  std::deque<StagePassResult> results_;
  std::optional<std::string> lose_next_;  // the next pass notes this lost write
  std::optional<std::string> digest_ = std::string(64, 'a');
  bool audio_pending_ = false;
  std::vector<std::string> lines_;
};

TEST_F(StageTask, TheFirstTurnRunsAFullPassAndStoresTheRuleOnlyWhenItChanges) {
  transcribed_file();
  turn();
  EXPECT_EQ(translate_jobs(), 1);
  EXPECT_EQ(passes_, 1);
  EXPECT_EQ(ready_rule(), R"({"revision":"r1+prompt2","targets":["ko"]})");
  // An idle pass with a held queue (the new job is not due to this fake
  // driver): the idle wait capped at 3 s, then the 1 s rest.
  EXPECT_EQ(waits_, (std::vector<Wait>{{3'000, true}, {1'000, false}}));

  // The row is deleted so that a second write would show. The first turn moved the clock by 3 s +
  // 1 s only, far from the 900 s after which a full pass is due again, and the new file is not
  // reported in `transcribed_`.
  exec("DELETE FROM app_setting WHERE key='translation.ready_rule'");
  transcribed_file();
  turn();  // no full pass due, nothing reported: no new job, no rule write
  EXPECT_EQ(translate_jobs(), 1);
  EXPECT_EQ(ready_rule(), "");
}

TEST_F(StageTask, DisabledStoresAnEmptyRuleStopsTheWorkerAndAWakeEndsItsWait) {
  set_setting("translation.enabled", "false");
  transcribed_file();
  running_ = true;
  wake_next_ = true;
  turn();
  EXPECT_EQ(ready_rule(), R"({"revision":"r1+prompt2","targets":[]})");
  EXPECT_EQ(stops_, 1);
  EXPECT_EQ(passes_, 0);
  EXPECT_EQ(translate_jobs(), 0);
  EXPECT_EQ(waits_, (std::vector<Wait>{{60'000, true}}));
}

TEST_F(StageTask, UnreadableSettingsOrABusyPackStopTheWorkerAndWait) {
  // Settings that cannot be read count as disabled; a pack whose download or
  // verification runs leaves the rule as it is but makes no work.
  struct Case {
    const char* name;
    bool settings_readable;
    bool pack_busy;
    const char* rule;
  };
  const Case cases[] = {
      {"unreadable settings", false, false, R"({"revision":"r1+prompt2","targets":[]})"},
      {"busy pack", true, true, R"({"revision":"r1+prompt2","targets":["ko"]})"},
  };
  // Both cases use one catalogue: the first leaves a rule without targets, so the `ko` the second
  // expects must have been stored while the pack was busy.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TranslationStageDeps deps = deps_;
    if (!c.settings_readable)
      deps.read_settings = []() -> std::optional<TranslationSettings> { return std::nullopt; };
    state_->runtime.pack->busy.store(c.pack_busy);
    task_ = std::make_unique<TranslationStageTask>(state_, deps);
    await_on_runtime(task_->start());
    // A file that a full pass would queue, so zero jobs means the work was held back.
    transcribed_file();
    running_ = true;
    stops_ = 0;
    passes_ = 0;
    turn();
    EXPECT_EQ(ready_rule(), c.rule);
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(passes_, 0);
    EXPECT_EQ(translate_jobs(), 0);
    EXPECT_EQ(waits_, (std::vector<Wait>{{60'000, true}}));
    state_->runtime.pack->busy.store(false);
  }
}

TEST_F(StageTask, StartUpReleasesWhatItsBlockingCallsCaptureExactlyOnce) {
  // The program's pace call captures the catalogue handle; a capture
  // released twice would free that handle while the task still holds it.
  auto held = std::make_shared<int>(0);
  TranslationStageDeps deps = deps_;
  deps.load_pace = [held] { ++*held; };
  {
    TranslationStageTask task(state_, deps);
    await_on_runtime(task.start());
    EXPECT_EQ(*held, 1);
    EXPECT_EQ(held.use_count(), 3);  // ours, `deps` and the task's copy
  }
  // The scope took the task and its copy with it, leaving `held` and the copy in `deps`. A count
  // below 2 would mean a double release, one above it a capture kept from start().
  EXPECT_EQ(held.use_count(), 2);
}

TEST_F(StageTask, ARestartStopsTheWorkerAndTurnsAgainAtOnce) {
  running_ = true;
  request_translation_restart(*state_);
  turn();
  EXPECT_EQ(stops_, 1);
  EXPECT_EQ(passes_, 0);
  // No wait at all, so the next turn can follow directly; the cleared flag below keeps it from
  // being another restart.
  EXPECT_TRUE(waits_.empty());
  EXPECT_FALSE(state_->restart_requested.load());
}

TEST_F(StageTask, OutcomesSetTheLastErrorAndTheWaits) {
  struct Case {
    StagePassResult result;
    bool energy_saver;
    std::optional<std::string> error;
    std::vector<Wait> waits;
  };
  // A worker error sleeps 5 s and then rests, 1 s normally and 5 s with the energy saver on. A
  // blocked pass waits up to 600 s for a wake. Failed, requeued and done passes go on without a
  // wait.
  const std::vector<Case> cases = {
      {Err{TranslateWorkerError{TranslateWorkerError::TimedOut{}}}, false,
       "translation_error {\"error\":\"translation worker timed out\"}",
       {{5'000, false}, {1'000, false}}},
      {Err{TranslateWorkerError{TranslateWorkerError::TimedOut{}}}, true,
       "translation_error {\"error\":\"translation worker timed out\"}",
       {{5'000, false}, {5'000, false}}},
      {TranslatePassOutcome{.kind = Kind::Blocked, .code = "model_missing"}, false,
       "translation_model_failed {\"code\":\"model_missing\"}", {{600'000, true}}},
      {TranslatePassOutcome{.kind = Kind::Failed, .code = "worker_timeout"}, false,
       "translation_partial {\"code\":\"worker_timeout\"}", {}},
      {TranslatePassOutcome{.kind = Kind::Requeued, .code = "x"}, false, "kept", {}},
      {TranslatePassOutcome{.kind = Kind::Done}, false, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    // Planted so that an outcome that leaves the error alone (Requeued) differs from one that
    // clears it (Done).
    set_last_translation_error(state_->runtime, "kept");
    energy_saver_ = c.energy_saver;
    results_.push_back(c.result);
    turn();
    EXPECT_EQ(last_translation_error(state_->runtime), c.error);
    EXPECT_EQ(waits_, c.waits) << (c.error ? *c.error : "none");
  }
}

// A write the pass lost after every try (the work's speech level) becomes
// the last error the status shows, unless the pass sets one of its own; a
// later clean pass clears it as it clears any other.
TEST_F(StageTask, AWriteLostByThePassIsTheLastErrorUnlessThePassHasItsOwn) {
  const std::string lost = "translation_tone_not_stored";
  struct Case {
    StagePassResult result;
    std::optional<std::string> lose;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {TranslatePassOutcome{.kind = Kind::Done}, lost, lost},
      {TranslatePassOutcome{.kind = Kind::Idle}, lost, lost},
      {TranslatePassOutcome{.kind = Kind::Failed, .code = "worker_timeout"}, lost,
       "translation_partial {\"code\":\"worker_timeout\"}"},
      {TranslatePassOutcome{.kind = Kind::Done}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    set_last_translation_error(state_->runtime, "kept");
    results_.push_back(c.result);
    lose_next_ = c.lose;
    turn();
    EXPECT_EQ(last_translation_error(state_->runtime), c.error);
  }
}

TEST_F(StageTask, AnIdleWorkerWithNothingPendingStopsAfterTenSeconds) {
  turn();  // the first idle pass starts the idle time
  // Set only after the first turn, which would otherwise have a worker to handle; the 11 s then
  // exceed the 10 s limit.
  running_ = true;
  clock_->advance(std::chrono::seconds(11));
  wake_next_ = true;
  turn();
  EXPECT_EQ(stops_, 1);
}

TEST_F(StageTask, AnIdleWorkerWithPendingAudioLivesToTwoMinutes) {
  audio_pending_ = true;
  wake_next_ = true;
  turn();
  running_ = true;
  // 11 s is past the limit without pending audio but leaves about 109 s of the 120 s, more than
  // the 60 s cap on one wait.
  clock_->advance(std::chrono::seconds(11));
  wake_next_ = true;
  turn();
  EXPECT_EQ(stops_, 0);
  // The idle wait would run out the 120 s; it is capped at 60 s.
  EXPECT_EQ(waits_.front(), (Wait{60'000, true}));
  clock_->advance(std::chrono::seconds(120));
  wake_next_ = true;
  turn();
  EXPECT_EQ(stops_, 1);
}

TEST_F(StageTask, TheFocusWarmsTheWorkerOnceAndRunsTheDriverAgain) {
  const int64_t media = add_media();
  const int64_t file = add_file(media);
  add_audio_job(file, 1, "running");
  budget_->set_budget_focus(media);
  wake_next_ = true;
  turn();
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(passes_, 2);
  // With the worker gone again, an unchanged `starts_` shows that the same focus does not warm it
  // twice; the turn then makes one pass, not two.
  running_ = false;
  wake_next_ = true;
  turn();
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(passes_, 3);
}

TEST_F(StageTask, OnALowMemoryMachineTheWorkerStopsAfterEveryPass) {
  memory_ = "4096";
  for (int i = 0; i < 2; ++i) {
    running_ = true;
    results_.push_back(TranslatePassOutcome{.kind = Kind::Done});
    turn();
  }
  EXPECT_EQ(stops_, 2);
}

TEST_F(StageTask, AnAudioJobReportedWhileAFullPassIsDueIsDroppedAndLaterOnesAreQueued) {
  const int64_t file = transcribed_file();
  // The full pass finds this file by itself, so the reported job is dropped and one translate job
  // results, not two.
  transcribed_.add(query("SELECT id FROM job WHERE file_id=" + std::to_string(file)));
  turn();
  EXPECT_TRUE(transcribed_.empty());
  EXPECT_EQ(translate_jobs(), 1);

  const int64_t later = transcribed_file();
  // No full pass is due now, so the second translate job can only come from this report.
  transcribed_.add(query("SELECT id FROM job WHERE stage='audio' AND file_id=" +
                         std::to_string(later)));
  turn();
  EXPECT_EQ(translate_jobs(), 2);

  // After 900 s the next turn makes a full pass again.
  transcribed_file();
  // The third file is not reported: passing the 900 s limit is what gets it queued.
  clock_->advance(std::chrono::seconds(901));
  turn();
  EXPECT_EQ(translate_jobs(), 3);
}

}  // namespace
}  // namespace corvale::services::translate
