// Fixtures of the analysis task tests: a desktop state on a manual clock and
// scheduler with a recording progress sink and the service's context over
// it, an environment whose budget, sleeps and signals are the test's own,
// and fake supervisors.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "commands/analysis/analysis_report.h"
#include "dispatch_test_support.h"
#include "services/analysis/analysis_env.h"

namespace corvale::commands::testing {

using services::AnalysisContext;
using services::AnalysisEnv;
using services::MediaDriver;
using services::VisionDriver;

// Member order matters. The storage opens inside dir, make_state reads storage, clock and
// scheduler, and context is built from state, so each must be declared before the one that uses
// it. The progress sink and the lambdas of env() hold this, so the fixture has to stay in place
// while they are in use.
struct TaskFixture {
  TempDir dir;
  storage::Storage storage = open_test_storage(dir);
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  ManualScheduler scheduler;
  DesktopState state = make_state();
  AnalysisContext context = analysis_context(state);
  std::vector<records::LibraryProgress> delivered;
  std::vector<std::string> lines;
  std::vector<std::string> spawned;
  shared::MediaConfigDigestSlot digest;
  resources_budget::AsrSetupEpoch epoch;
  // The flags, focus and gate are read through lambdas at the moment of the call, so a test may
  // change them while a task is running and the task's next question sees the new value.
  bool low_memory = false;
  bool energy_saver = false;
  int64_t focus = 0;
  resources_budget::ForegroundGate gate{resources_budget::ForegroundGate::Kind::OpenFirstLook, 0};
  bool audio_pending = false;
  int stage_wakes = 0;
  std::vector<int64_t> transcribed;
  asio::io_context io;

  // Runs as the initialiser of state, so it may read just the members declared above that one.
  DesktopState make_state() {
    DesktopStateOptions options;
    options.clock = clock;
    options.schedule = scheduler.scheduler();
    auto made = new_desktop_state(storage, dir.path() / "preview-cache", std::move(options));
    DesktopState s = std::move(made).value();
    set_progress_sink(s, [this](const records::LibraryProgress& p) { delivered.push_back(p); });
    return s;
  }

  std::optional<std::string> analysis_error() {
    return read_scan_progress(state).value().analysis_error;
  }

  // Builds a fresh environment over the same fixture at every call. It assigns no media builder; a
  // test that needs one sets it on the returned copy before starting the task.
  AnalysisEnv env() {
    AnalysisEnv e;
    e.clock = clock;
    // Moves the manual clock by the whole wait and ends without suspending, so long waits cost no
    // real time.
    e.sleep = [this](std::chrono::nanoseconds d) -> asio::awaitable<void> {
      clock->advance(d);
      co_return;
    };
    // A real timer: the fake job runs end at once and cancel it.
    e.notice_poll_sleep = [](std::chrono::nanoseconds d) -> asio::awaitable<void> {
      // The timer sits on the executor of the awaiting coroutine, so it needs io to be running. A
      // cancelled wait leaves through an exception, which use_awaitable throws for the aborted
      // operation.
      asio::steady_timer timer(co_await asio::this_coro::executor, d);
      co_await timer.async_wait(asio::use_awaitable);
    };
    e.low_memory = [this] { return low_memory; };
    e.energy_saver = [this] { return energy_saver; };
    e.wait_for_budget = []() -> asio::awaitable<resources_budget::BudgetPermit> {
      co_return resources_budget::BudgetPermit{};
    };
    e.wait_for_budget_paced = [this]()
        -> asio::awaitable<std::pair<resources_budget::BudgetPermit, resources_budget::ForegroundGate>> {
      co_return std::pair<resources_budget::BudgetPermit, resources_budget::ForegroundGate>{
          resources_budget::BudgetPermit{}, gate};
    };
    e.foreground_gate = [this] { return gate; };
    e.subtitle_focus = [this] { return focus; };
    // Answers like a time-out: the full wait passes on the manual clock, and false says that no
    // wake-up came.
    e.wait_media_wake = [this](std::chrono::nanoseconds d) -> asio::awaitable<bool> {
      clock->advance(d);
      co_return false;
    };
    e.wake_translation_stage = [this] { ++stage_wakes; };
    e.note_transcribed_media = [this](int64_t id) { transcribed.push_back(id); };
    e.subtitle_audio_pending = [this](storage::Storage, std::string) -> asio::awaitable<bool> {
      co_return audio_pending;
    };
    e.diagnostic = [this](std::string_view line) { lines.emplace_back(line); };
    // The task gets pointers to the fixture's own slot and epoch, so a test can read the digest it
    // set and advance the epoch under it.
    e.digest_slot = &digest;
    e.epoch = &epoch;
    e.load_pace = [](const storage::Storage&) {};
    // Notes the label and drops the coroutine. An awaitable starts when it is awaited or spawned,
    // so the body of a background task never runs here.
    e.spawn = [this](asio::awaitable<void>, std::string_view label) {
      spawned.emplace_back(label);
    };
    return e;
  }

  // Returns when io has no work left. An io_context that ran dry stays stopped, and without
  // restart() a second run() would return at once. The detached token discards the task's result,
  // an exception included, so tests judge a task by its effects.
  void run(asio::awaitable<void> task) {
    asio::co_spawn(io, std::move(task), asio::detached);
    io.run();
    io.restart();
  }
};

// A media supervisor that answers scripted outcomes, one per job run.
struct FakeMedia {
  std::string digest = std::string(64, 'c');
  std::deque<Result<jobs::StageOutcome, worker::WorkerError>> outcomes;
  std::deque<std::vector<worker::MediaProgressNotice>> notices_per_run;
  // One queue behind all subscriptions: a notice taken through one of them is gone for the others.
  std::deque<worker::MediaProgressNotice> ready;
  bool worker = false;
  int stops = 0;
  int runs = 0;
  // Called after each run (e.g. to move the clock or the epoch).
  std::function<void()> after_run;

  // The lambdas point back to this object, which must outlive the driver. The digest is copied, so
  // changing it later affects just the drivers made afterwards.
  MediaDriver driver() {
    MediaDriver d;
    d.config_digest = digest;
    d.worker_running = [this] { return worker; };
    d.stop_worker = [this]() -> asio::awaitable<void> {
      ++stops;
      worker = false;
      co_return;
    };
    d.run_jobs =
        [this](
            jobs::ClaimScope) -> asio::awaitable<Result<jobs::StageOutcome, worker::WorkerError>> {
      ++runs;
      worker = true;
      if (!notices_per_run.empty()) {
        for (auto& n : notices_per_run.front()) ready.push_back(n);
        notices_per_run.pop_front();
      }
      // Once the script is used up, further runs answer Idle.
      Result<jobs::StageOutcome, worker::WorkerError> out = jobs::stage_outcome::Idle{};
      if (!outcomes.empty()) {
        out = std::move(outcomes.front());
        outcomes.pop_front();
      }
      // Called before the outcome is handed back, so the task already finds the moved clock or
      // epoch when it looks at the result.
      if (after_run) after_run();
      co_return out;
    };
    d.subscribe = [this] {
      return [this]() -> std::optional<worker::MediaProgressNotice> {
        if (ready.empty()) return std::nullopt;
        auto n = ready.front();
        ready.pop_front();
        return n;
      };
    };
    return d;
  }
};

}  // namespace corvale::commands::testing
