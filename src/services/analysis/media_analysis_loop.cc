/*
 * Drives one media driver through repeated claim-and-run cycles, with the audio flag choosing
 * between two policies for budget, idling and reporting. Each cycle takes a permit, races the job
 * against a poller that handles progress notices, settles whether the worker stays, and only then
 * reports and pauses. The idle start and the pending flag live outside the cycle, as the worker's
 * fate depends on how long idleness has lasted over several of them.
 */
#include "services/analysis/media_analysis_loop.h"

#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "worker/protocol/worker_error.h"

namespace corvale::services {

namespace mp = jobs::stage_outcome;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using std::chrono::nanoseconds;

namespace {

constexpr nanoseconds kStopLook = 1s;
constexpr nanoseconds kNoticeLook = 100ms;
constexpr nanoseconds kLongIdle = 120s;
constexpr nanoseconds kShortIdle = 10s;
// Lies 200 ms past kShortIdle so that the cycle after an undisturbed wait finds at least 10 s of
// idleness: a wait begun at idle 0 leads to a cycle at about 10.2 s, which can stop the worker.
constexpr nanoseconds kShortIdleWait = 10'200ms;
constexpr nanoseconds kIdleWaitCap = 30s;

struct NoticeHandler {
  const AnalysisContext& context;
  const AnalysisEnv& env;
  bool audio;
  std::function<std::optional<worker::MediaProgressNotice>()> next;

  void drain() const {
    while (auto notice = next()) {
      context.publish_library_progress();
      // Goes on rather than returning, so that the queue is emptied even when nobody needs the
      // translation stage told.
      if (!audio || env.subtitle_focus() <= 0) continue;
      if (notice->finished)
        env.wake_translation_stage();
      else
        env.note_transcribed_media(notice->job_id);
    }
  }
};

// The job run with the notices handled between its polls.
asio::awaitable<Result<jobs::StageOutcome, worker::WorkerError>> run_with_notices(
    const AnalysisEnv& env, MediaDriver& driver, jobs::ClaimScope scope,
    const NoticeHandler& notices) {
  // The closure needs a name: its coroutine reads the captures through it after each sleep, so it
  // must live until the race below is over.
  auto watch = [&]() -> asio::awaitable<void> {
    for (;;) {
      notices.drain();
      co_await env.notice_poll_sleep(kNoticeLook);
    }
  };
  // The watcher has no normal end, so the race is won by run_jobs, which cancels the watcher's
  // sleep. That is why alternative 0 can be read below without a check.
  auto raced = co_await (driver.run_jobs(std::move(scope)) || watch());
  // Picks up notices that arrived after the watcher's last look, so they are handled before the
  // caller reports the outcome.
  notices.drain();
  co_return std::move(std::get<0>(raced));
}

void report_ocr(const AnalysisContext& context, const AnalysisEnv& env,
                const Result<jobs::StageOutcome, worker::WorkerError>& run) {
  if (!run.ok()) {
    env.diagnostic("cover OCR: " + worker::to_string(run.error()));
    return;
  }
  if (std::holds_alternative<mp::Completed>(*run)) {
    context.publish_library_progress();
  } else if (const auto* failed = std::get_if<mp::Failed>(&*run)) {
    env.diagnostic("cover OCR: gave up (" + failed->code + ")");
  } else if (const auto* blocked = std::get_if<mp::Blocked>(&*run)) {
    if (blocked->fault != jobs::StageFault::FileChanged)
      env.diagnostic("cover OCR: blocked (" + blocked->code + ")");
  }
}

void report_audio(const AnalysisContext& context, const AnalysisEnv& env,
                  const BlockedFaultHandler& handler,
                  const Result<jobs::StageOutcome, worker::WorkerError>& run) {
  if (!run.ok()) {
    context.report_analysis_error(kMediaPartialError);
    return;
  }
  if (std::holds_alternative<mp::Completed>(*run)) {
    context.publish_library_progress();
    env.wake_translation_stage();
  } else if (std::holds_alternative<mp::Failed>(*run)) {
    context.report_analysis_error(kMediaPartialError);
    env.wake_translation_stage();
  } else if (const auto* blocked = std::get_if<mp::Blocked>(&*run)) {
    if (blocked->fault == jobs::StageFault::FileChanged) return;
    // The handler is called for its effect as well as its answer, and a changed file has already
    // returned above without reaching it.
    if (!handler(blocked->fault)) context.report_analysis_error(kMediaBlockedError);
  }
}

// The audio task's wait after an idle cycle.
asio::awaitable<void> idle_wait(const AnalysisEnv& env, const StopCheck& stop,
                                bool worker_running, nanoseconds idle, bool pending) {
  // With a worker the wait aims at the next moment it might be stopped. Idle 0 with nothing
  // pending gives 10.2 s; idle 40 s gives 80 s, cut to 30 s; idle 115 s gives 5 s. Without a
  // worker there is no such moment and the full cap applies.
  nanoseconds span = kIdleWaitCap;
  if (worker_running) {
    if (idle >= kShortIdle || pending)
      span = std::max(nanoseconds(0), kLongIdle - idle);
    else
      span = kShortIdleWait - idle;
    span = std::clamp(span, nanoseconds(0), kIdleWaitCap);
  }
  const Clock::Monotonic deadline = env.clock->monotonic() + span;
  for (;;) {
    const Clock::Monotonic now = env.clock->monotonic();
    if (now >= deadline || stop()) co_return;
    // The last look is shortened to what is left, so the wait does not run a whole extra second
    // past its deadline.
    const nanoseconds look = std::min<nanoseconds>(kStopLook, deadline - now);
    if (co_await env.wait_media_wake(look)) co_return;
  }
}

}  // namespace

asio::awaitable<void> run_media_analysis_loop(AnalysisContext context, const AnalysisEnv& env,
                                              MediaDriver& driver, StopCheck stop,
                                              BlockedFaultHandler blocked, bool audio) {
  // Subscribed once, before the first run, and kept for all cycles; the handler refers to this
  // frame's context and to the caller's env, which must outlive the loop.
  const NoticeHandler notices{context, env, audio, driver.subscribe()};
  std::optional<Clock::Monotonic> idle_start;
  // Holds the last answer between cycles. It is asked afresh on an idle audio cycle with a worker,
  // and idle_wait ignores it when no worker runs.
  bool pending = false;
  for (;;) {
    if (stop()) co_return;
    // Comes before the permit wait because that wait can suspend the task, and the worker would
    // keep running until it ended.
    if (audio && driver.worker_running() && env.foreground_gate().is_blocked())
      co_await driver.stop_worker();

    resources_budget::BudgetPermit permit;
    jobs::ClaimScope scope = jobs::ClaimScope::Any{};
    if (audio) {
      auto [granted, gate] = co_await env.wait_for_budget_paced();
      permit = std::move(granted);
      if (gate.is_focus_only()) scope = jobs::ClaimScope::OnlyMedia{gate.focus_media_id};
    } else {
      permit = co_await env.wait_for_budget();
    }

    auto run = co_await run_with_notices(env, driver, std::move(scope), notices);

    const bool idle = run.ok() && std::holds_alternative<mp::Idle>(*run);
    // A yielded run counts as work: it resets the idle start and skips the pause, though it has
    // nothing to report.
    const bool did_work = run.ok() && (std::holds_alternative<mp::Completed>(*run) ||
                                       std::holds_alternative<mp::Yielded>(*run));
    nanoseconds idle_for{0};
    if (idle) {
      const Clock::Monotonic now = env.clock->monotonic();
      if (!idle_start) idle_start = now;
      idle_for = now - *idle_start;
      if (audio && driver.worker_running()) {
        const std::optional<std::string> digest = env.digest_slot->current();
        pending = digest ? co_await env.subtitle_audio_pending(context.storage, *digest) : false;
      }
    } else {
      idle_start.reset();
    }

    // For audio, 12 s of idleness stops the worker if nothing is pending, while pending audio
    // keeps it until 120 s. OCR stops at its first idle cycle, where idle_for is still 0.
    if (env.low_memory() ||
        (idle && (!audio || idle_for >= kLongIdle || (idle_for >= kShortIdle && !pending))))
      co_await driver.stop_worker();
    permit.release();

    if (audio)
      report_audio(context, env, blocked, run);
    else
      report_ocr(context, env, run);

    // worker_running() is asked again here because the worker may have been stopped just above,
    // which changes the length of the wait. The permit is already back, so waiting holds no
    // budget.
    if (audio && idle) co_await idle_wait(env, stop, driver.worker_running(), idle_for, pending);

    const bool saver = env.energy_saver();
    if (!did_work || saver) co_await env.sleep(saver ? nanoseconds(5s) : nanoseconds(1s));
  }
}

}  // namespace corvale::services
