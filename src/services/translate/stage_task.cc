/*
 * Runs the translate stage as one endless coroutine that owns a worker slot and repeats a turn. A
 * turn reads the settings and readiness, stores the resulting rule, queues jobs, waits for a
 * budget permit, runs one pass, decides whether the worker stays up, and then waits according to
 * the outcome. Database reads, file checks, timers and worker calls go through
 * TranslationStageDeps, whose empty hooks complete_stage_deps fills. start() must finish before
 * the first turn, because it creates the context that holds the worker slot. The idle times kept
 * between turns drive both the stopping of the worker and the length of the waits.
 */
#include "services/translate/stage_task.h"

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <iostream>
#include <utility>

#include "jobs/media_queue/media_queries.h"
#include "jobs/media_queue/subtitle_controls.h"
#include "records/error_text.h"
#include "runtime/blocking.h"
#include "runtime/runtime.h"
#include "shared/media_config_digest.h"
#include "translation/pack/pack_marker.h"
#include "translation/stage/config_digest.h"
#include "translation/stage/engine_plan.h"
#include "translation/stage/lanes.h"
#include "translation/stage/queue_reads.h"
#include "translation/stage/queue_steps.h"
#include "translation/stage/stage_pass.h"
#include "translation/stage/thread_plan.h"
#include "translation/stage/wake_wait.h"
#include "translation/worker_client/translate_worker.h"

namespace corvale::services::translate {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Kind = TranslatePassOutcome::Kind;

// Runs `fn` on the blocking pool; an exception there gives `fallback`.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<R> blocking(F fn, R fallback) {
  // Only BlockingTaskFailed is turned into the fallback; another exception type still reaches the
  // caller. Callers therefore pick the fallback as the answer for a state that could not be read:
  // false for "the pack is ready", true for "audio is pending".
  try {
    auto call = runtime::run_blocking(std::move(fn));
    co_return co_await std::move(call);
  } catch (const runtime::BlockingTaskFailed&) {
    co_return fallback;
  }
}

// The call is made before the co_await: GCC 12 destroys a lambda temporary
// inside a co_await expression twice, which frees what it captured twice.
asio::awaitable<void> blocking_void(std::function<void()> fn) {
  auto call = blocking(
      [fn = std::move(fn)] {
        // blocking() needs a value to return, so the void call is wrapped to give a bool. That
        // bool is dropped, which means a failed `fn` goes unnoticed by the awaiting code.
        fn();
        return true;
      },
      false);
  co_await std::move(call);
}

// The budget's paced wait as an awaitable, resumed on the awaiting executor.
asio::awaitable<std::pair<resources_budget::BudgetPermit, resources_budget::ForegroundGate>>
wait_budget(resources_budget::ResourceBudget& budget) {
  using Answer = std::pair<resources_budget::BudgetPermit, resources_budget::ForegroundGate>;
  auto executor = co_await asio::this_coro::executor;
  // Named locals: g++ 12 destroys a lambda temporary of a co_await
  // expression twice.
  auto initiation = [&budget, executor](auto handler) {
    // The completion handler can only be moved, so a shared pointer lets both the budget's
    // callback and the posted lambda hold it.
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    // The guard counts as outstanding work, so the executor's context does not run out of work
    // while the only thing pending is the budget's answer.
    auto work = asio::make_work_guard(executor);
    budget.async_wait_for_budget_paced(
        [shared, work](resources_budget::BudgetPermit permit,
                       resources_budget::ForegroundGate gate) mutable {
          auto out = std::make_shared<Answer>(std::move(permit), gate);
          // Posting brings the coroutine back onto its own executor instead of resuming it on
          // whichever thread the budget calls from. The permit travels in a shared Answer, from
          // which it is moved out once after the await.
          asio::post(work.get_executor(), [shared, out]() mutable { std::move(*shared)(out); });
        });
  };
  auto operation = asio::async_initiate<decltype(asio::use_awaitable),
                                        void(std::shared_ptr<Answer>)>(std::move(initiation),
                                                                        asio::use_awaitable);
  auto answer = co_await std::move(operation);
  co_return std::move(*answer);
}

asio::awaitable<bool> runtime_wake_wait(std::shared_ptr<WakeSignal> wake, milliseconds limit) {
  // The runtime's delayed post is handed in as the timer for the wait's limit.
  ScheduleFn schedule = [](milliseconds d, std::function<void()> fn) {
    runtime::post_after(d, std::move(fn), "translation_wait");
  };
  auto wait = await_translation_wake(std::move(wake), limit, std::move(schedule));
  co_return co_await std::move(wait);
}

milliseconds to_ms(nanoseconds d) {
  // Negative spans become zero and fractions of a millisecond are cut off: -5 ms gives 0 and 1.9
  // ms gives 1 ms.
  return std::chrono::duration_cast<milliseconds>(std::max(d, nanoseconds::zero()));
}

// The codes of a pass's last error, as the interface's message table names
// them; the status text is their code form (records/error_text.h), the one
// the command edge writes too.
constexpr std::string_view kTranslationError = "translation_error";
constexpr std::string_view kTranslationPartial = "translation_partial";
constexpr std::string_view kTranslationModelFailed = "translation_model_failed";

std::string coded_status(std::string_view code, std::string_view member, std::string_view text) {
  return records::coded_text(code, records::text_params({{member, text}}));
}

}  // namespace

// The two optional layers carry three answers. An empty outer value means "leave the stored error
// as it is", an engaged outer value with an empty inner one means "clear it", and a text replaces
// it. A pass that finds nothing to do thus keeps the earlier error visible, while a finished job
// removes it.
std::optional<std::optional<std::string>> stage_last_error(const StagePassResult& result) {
  if (!result)
    return std::optional<std::string>(
        coded_status(kTranslationError, "error", to_string(result.error())));
  switch (result->kind) {
    case Kind::Done:
      // This builds an engaged outer optional around an empty inner one, so it clears the error;
      // returning std::nullopt here would mean "no change" instead.
      return std::optional<std::string>();
    case Kind::Failed:
      return std::optional<std::string>(coded_status(kTranslationPartial, "code", result->code));
    case Kind::Blocked:
      return std::optional<std::string>(
          coded_status(kTranslationModelFailed, "code", result->code));
    default:
      return std::nullopt;
  }
}

// Fills only the hooks the caller left empty. The clock, budget, wake, resync and transcribed
// members get no default here, though the task uses them. The default hooks capture a copy of the
// storage handle rather than `state`, so they do not hold a reference to it; the budget is
// captured as a plain pointer and must outlive them.
TranslationStageDeps complete_stage_deps(TranslationStageDeps d, TranslationState& state) {
  storage::Storage storage = state.storage;
  auto* budget = d.budget;
  if (!d.wait_wake) d.wait_wake = [wake = d.wake](milliseconds limit) { return runtime_wake_wait(wake, limit); };
  if (!d.sleep) d.sleep = [](milliseconds d) { return runtime::sleep_for(d); };
  if (!d.load_pace) d.load_pace = [storage] { jobs::load_pace(storage); };
  if (!d.read_settings)
    d.read_settings = [storage]() -> std::optional<TranslationSettings> {
      auto got = start(storage.read_pool());
      // A failed read becomes an empty optional, which turn() treats as translation being switched
      // off.
      if (!got) return std::nullopt;
      return std::move(got).value();
    };
  if (!d.pack_installed)
    d.pack_installed = [](const TranslationRuntime& runtime) {
      return read_installed_pack(*runtime.pack);
    };
  if (!d.media_config_digest) d.media_config_digest = [] { return shared::current_media_config_digest(); };
  if (!d.audio_pending)
    d.audio_pending = [storage](std::string_view digest) -> Result<bool, std::string> {
      auto got = jobs::subtitle_audio_pending(storage, digest);
      if (!got) return Err{std::string("audio pending")};
      return *got;
    };
  if (!d.make_slot)
    d.make_slot = [](const TranslationRuntime& runtime) {
      return std::make_shared<TranslateWorkerSlot>(
          new_translate_worker_slot(runtime.worker_executable.string(), false));
    };
  if (!d.worker_running)
    d.worker_running = [](const TranslateWorkerSlot& slot) { return slot.process.has_value(); };
  if (!d.stop_worker) d.stop_worker = [](TranslateWorkerSlot& slot) { return stop_translate_worker(slot); };
  if (!d.ensure_worker)
    d.ensure_worker = [](TranslateWorkerSlot& slot, const records::EngineConfig& config) {
      return ensure_translate_worker(slot, config);
    };
  if (!d.pass)
    d.pass = [clock = d.clock, budget](StageContext& ctx, const TranslateRunRequest& request) {
      TranslateDriverDeps driver;
      driver.clock = clock;
      driver.budget = budget;
      driver.run_deps.clock = clock;
      driver.run_deps.budget = budget;
      // The deps must outlive the pass: hold them in the coroutine frame.
      return [](StageContext& c, const TranslateRunRequest& r,
                TranslateDriverDeps deps) -> asio::awaitable<StagePassResult> {
        // The lambda captures nothing and takes `deps` as a parameter because parameters are moved
        // into the coroutine frame, whereas captures would stay in the temporary closure and be
        // gone when the coroutine resumes. `c` and `r` are still references, so the caller must
        // keep the context and the request alive until the pass ends.
        auto pass = translate_next_job(c, r, deps);
        co_return co_await std::move(pass);
      }(ctx, request, std::move(driver));
    };
  if (!d.log) d.log = [](std::string_view line) { std::cerr << line << '\n'; };
  return d;
}

// The values fixed once per turn, so that queueing and the idle checks work with the same revision
// and targets. A focus of 0 means there is none.
struct TranslationStageTask::TurnConfig {
  std::string revision;
  std::vector<std::string> targets;
  int64_t focus = 0;
};

// Members are initialised in the order the class declares them, and deps_ is built from *state_,
// so state_ has to be declared before deps_.
TranslationStageTask::TranslationStageTask(std::shared_ptr<TranslationState> state,
                                           TranslationStageDeps deps)
    : state_(std::move(state)), deps_(complete_stage_deps(std::move(deps), *state_)) {}

// Dereferences context_, so it is valid only after start() has filled it; the same holds for
// stop_worker().
bool TranslationStageTask::worker_running() const {
  return deps_.worker_running(*context_->worker);
}

asio::awaitable<void> TranslationStageTask::stop_worker() {
  auto stop = deps_.stop_worker(*context_->worker);
  co_await std::move(stop);
}

// The pace is loaded before the first turn can ask the budget for a permit. Clearing the last full
// pass, the idle times and the previous rule makes the first active turn do a full queueing pass
// and the first turn store its rule.
asio::awaitable<void> TranslationStageTask::start() {
  auto pace = blocking_void(deps_.load_pace);
  co_await std::move(pace);
  context_.emplace(new_stage_context(*state_, deps_.make_slot(state_->runtime)));
  {
    // Publishes the new slot's running flag to holders of the shared state. The inner block
    // releases the lock at once.
    auto guard = state_->worker_status.lock();
    *guard = context_->worker->running.subscribe();
  }
  last_full_pass_.reset();
  last_pass_end_ = deps_.clock->monotonic() - std::chrono::seconds(1);
  idle_since_.reset();
  idle_for_.reset();
  previous_rule_.reset();
}

// Chooses between a full pass over the library and a small one over freshly transcribed jobs. The
// full one runs on a resync request, when none has run since start(), or when the last is older
// than kFullPassEvery.
asio::awaitable<void> TranslationStageTask::create_jobs(const TurnConfig& config) {
  const auto now = deps_.clock->monotonic();
  const bool resync = deps_.resync->take();
  const bool due = resync || !last_full_pass_ || now - *last_full_pass_ > kFullPassEvery;
  // Taken before the awaits below, so ids that arrive while a pass is running are left for a later
  // turn. When a full pass is due, the taken ids are not queued separately.
  const std::set<int64_t> taken = deps_.transcribed->take_all();
  const auto digests = translation_target_digests(config.revision, config.targets);
  if (due) {
    // Stale jobs are cancelled before new ones are queued. The results of this step and the next
    // are dropped; only a failure to queue is logged.
    auto stale = cancel_stale_translation_jobs(state_->storage, config.revision, config.targets);
    (void)co_await std::move(stale);
    auto wanted = sync_wanted_translation_jobs(state_->storage);
    (void)co_await std::move(wanted);
    auto pass = queue_translate_pass(state_->storage, config.revision, digests, config.focus);
    auto queued = co_await std::move(pass);
    if (!queued) deps_.log("translation: queueing failed: " + storage::to_string(queued.error()));
    // Measured after the pass, so a slow pass does not use up its own interval. It is also set
    // after a logged failure.
    last_full_pass_ = deps_.clock->monotonic();
    co_return;
  }
  if (taken.empty()) co_return;
  auto chunk = enqueue_translation_for_jobs(state_->storage, {taken.begin(), taken.end()},
                                            config.revision, digests, config.focus);
  auto queued = co_await std::move(chunk);
  if (!queued)
    deps_.log("translation: queueing a chunk failed: " + storage::to_string(queued.error()));
}

// Called after an idle pass to start the worker ahead of time for the media in focus. Each early
// exit hands back the idle result it was given; if the worker comes up, the result of a second
// pass takes its place.
asio::awaitable<StagePassResult> TranslationStageTask::warm_up(const TranslateRunRequest& request,
                                                               StagePassResult result) {
  auto& budget = *deps_.budget;
  const int64_t focus = budget.budget_focus();
  // A focus below 1 means no media is in focus. Low memory mode rules out starting a worker early,
  // a running worker needs no warming, and warmed_for limits this to one attempt for the same
  // focus.
  if (focus < 1 || budget.low_memory_mode() || worker_running() || context_->warmed_for == focus)
    co_return result;
  auto digest_read = blocking(deps_.media_config_digest, std::optional<std::string>());
  const std::optional<std::string> digest = co_await std::move(digest_read);
  if (!digest) co_return result;
  auto lane = blocking(
      [storage = state_->storage, digest = *digest, focus, now = deps_.clock->now_ms()] {
        auto got = focus_warming(storage, digest, focus, now);
        return got.ok() && *got;
      },
      false);
  if (!co_await std::move(lane)) co_return result;
  // Set before the worker is started, so a failed start is not repeated on each idle turn while
  // the focus stays the same.
  context_->warmed_for = focus;
  const uint8_t level = budget.budget_level();
  // The energy saver overrides the level: kSpeedMax with the saver on still gives kSpeedQuiet.
  // Levels other than quiet and max give kSpeedNormal.
  const int speed = (level == kSpeedQuiet || budget.energy_saver_on()) ? kSpeedQuiet
                    : level == kSpeedMax                             ? kSpeedMax
                                                                     : kSpeedNormal;
  TranslateWorkerSlot& slot = *context_->worker;
  std::optional<ConfiguredTranslateWorker> configured;
  if (slot.state == 1 && slot.process) configured = ConfiguredTranslateWorker{slot.threads, slot.quiet, slot.gpu};
  const records::EngineConfig config =
      plan_engine_config(configured, context_->last_focus_use, request.runtime, speed, false,
                         *deps_.clock);
  auto ensure = deps_.ensure_worker(slot, config);
  auto started = co_await std::move(ensure);
  if (!started || !worker_running()) co_return result;
  auto again = deps_.pass(*context_, request);
  co_return co_await std::move(again);
}

// Answers whether a worker that has been idle for a while should stay loaded because work may soon
// arrive. A paused queue says no at once. After that, failed reads of held jobs or pending audio
// lean towards keeping the worker, while an unavailable config digest lets it stop.
asio::awaitable<bool> TranslationStageTask::keep_idle_worker(const TurnConfig& config) {
  auto paused_read = blocking(
      [storage = state_->storage] {
        auto got = paused(storage);
        return got.ok() && *got;
      },
      false);
  if (co_await std::move(paused_read)) co_return false;
  // Signals that arrived during this turn's pass are work for the next create_jobs(), so the
  // worker is kept without further database reads.
  if (deps_.resync->is_set() || !deps_.transcribed->empty()) co_return true;
  auto held_read = awaited::held(state_->storage, config.revision, config.targets);
  const auto held_now = co_await std::move(held_read);
  if (!held_now || *held_now) co_return true;  // a failed read counts as held
  auto digest_read = blocking(deps_.media_config_digest, std::optional<std::string>());
  const std::optional<std::string> digest = co_await std::move(digest_read);
  if (!digest) co_return false;
  auto pending = blocking(
      [fn = deps_.audio_pending, digest = *digest] {
        auto got = fn(digest);
        // An error counts as pending audio, matching the `true` fallback for a failed blocking
        // call.
        return !got.ok() || *got;
      },
      true);
  co_return co_await std::move(pending);
}

// Sleeps after an idle pass until a wake or the next moment at which the idle state needs another
// look.
asio::awaitable<void> TranslationStageTask::idle_wait(const TurnConfig& config) {
  const nanoseconds idle = idle_for_.value_or(nanoseconds::zero());
  nanoseconds wait = kInactiveWait;
  if (worker_running()) {
    // Subtracting the time already idle aims at a fixed point of the idle stretch instead of
    // starting the wait afresh each turn. While idle is below kIdleKeep, 4 s of idleness gives a
    // wait of 6.2 s and 9 s gives 1.2 s.
    if (idle < kIdleKeep)
      wait = milliseconds(10'200) - idle;
    else if (idle < kIdleStop)
      wait = kIdleStop - idle;
    else
      wait = nanoseconds::zero();
  }
  auto held_read = awaited::held(state_->storage, config.revision, config.targets);
  const auto held_now = co_await std::move(held_read);
  // Held jobs can only shorten the wait. A failed read leaves it unchanged.
  if (held_now && *held_now) wait = std::min<nanoseconds>(wait, kHeldWait);
  auto w = deps_.wait_wake(std::min(to_ms(wait), kLongestIdleWait));
  (void)co_await std::move(w);
}

// One round of the loop, with several early returns before a permit is taken. Settings are read
// anew each time, so a change takes effect on the next turn.
asio::awaitable<void> TranslationStageTask::turn() {
  auto& budget = *deps_.budget;
  TranslationRuntime& runtime = state_->runtime;

  // Settings and readiness.
  auto settings_read = blocking(deps_.read_settings, std::optional<TranslationSettings>());
  std::optional<TranslationSettings> settings = co_await std::move(settings_read);
  const bool enabled = settings && settings->enabled;
  const std::vector<std::string> targets =
      settings ? settings->targets : std::vector<std::string>{};
  // The pack's marker and files and the server program are looked at on the
  // blocking pool.
  auto ready_check = blocking(
      [state = state_, pack_installed = deps_.pack_installed] {
        // Runs off the coroutine's thread with its own shared reference to the state. If the check
        // itself fails, the runtime counts as not ready.
        const TranslationRuntime& r = state->runtime;
        return pack_installed(r) && server_program_ready(r.server_path);
      },
      false);
  const bool runtime_ready = co_await std::move(ready_check);
  const std::string rule_revision = model_revision(runtime.pack->spec.revision);

  // The rule ignores `busy`, so a pack that is only busy for a while does not change what is
  // stored, although it does make the stage inactive below.
  json::Value rule = translation_config_json(enabled && runtime_ready, rule_revision, targets);
  if (!previous_rule_ || !(*previous_rule_ == rule)) {
    auto store = store_translation_ready_rule(state_->storage, rule, deps_.clock);
    // The rule is remembered only once the store succeeded, so a failed write is tried again on
    // the next turn.
    if (co_await std::move(store)) previous_rule_ = std::move(rule);
  }

  const bool active = enabled && runtime_ready && !runtime.pack->busy.load();
  // The exchange consumes the request, so one request causes one restart. An active stage returns
  // right after stopping the worker and begins its next turn without a wait; an inactive one first
  // waits for a wake or kInactiveWait.
  const bool restart = state_->restart_requested.exchange(false);
  if (restart || !active) {
    co_await stop_worker();
    if (!active) {
      auto w = deps_.wait_wake(kInactiveWait);
      (void)co_await std::move(w);
    }
    co_return;
  }

  const std::optional<records::EngineConfig> engine = translation_runtime_config(runtime);
  if (!engine) co_return;  // ready implies a server path
  TurnConfig config;
  config.revision = model_revision(engine->spec.revision);
  config.targets = targets;
  config.focus = std::max<int64_t>(budget.budget_focus(), 0);

  co_await create_jobs(config);

  // Done before waiting for the permit, so the worker does not occupy memory during a wait of
  // unknown length.
  if (budget.foreground_active() && budget.low_memory_mode() && budget.budget_focus() < 1)
    co_await stop_worker();

  auto permit_wait = wait_budget(budget);
  auto [permit, gate] = co_await std::move(permit_wait);

  // Both passes of this turn receive the request by reference, so it has to live in this frame
  // until they are done. The gate narrows the pass to the focused media when the budget grants a
  // permit on those terms.
  TranslateRunRequest request{
      .focus_only = gate.is_focus_only(),
      .only_media_id = gate.focus_media_id,
      .runtime = *engine,
      .targets = targets,
      .restart = state_->restart_requested,
      .progress =
          [app = state_->app](int64_t media, std::string_view target, uint64_t done,
                              uint64_t total) {
            if (!app) return;
            json::Value body{json::Value::Object{}};
            body.set("media_id", json::Value(media));
            body.set("target", json::Value(target));
            body.set("done", json::Value(done));
            body.set("total", json::Value(total));
            app("translation-progress", json::to_json(body));
          },
  };
  auto first = deps_.pass(*context_, request);
  StagePassResult result = co_await std::move(first);
  // A failed result is not dereferenced: errors and finished jobs skip the warm-up.
  if (result && result->kind == Kind::Idle) {
    auto warm = warm_up(request, std::move(result));
    result = co_await std::move(warm);
  }

  const auto now = deps_.clock->monotonic();
  last_pass_end_ = now;
  // Anything but an idle pass, errors included, ends the idle stretch. The first idle pass marks
  // its start: idle passes at 100 s and 107 s give idle times of 0 and 7 s.
  if (!result || result->kind != Kind::Idle) {
    idle_since_.reset();
    idle_for_.reset();
  } else {
    if (!idle_since_) idle_since_ = now;
    idle_for_ = now - *idle_since_;
  }

  bool stop = false;
  // Low memory mode stops the worker even straight after a job. Otherwise kIdleStop is the hard
  // limit, below kIdleKeep the worker stays, and only between the two is keep_idle_worker() asked,
  // which spares the other turns its reads.
  if (budget.low_memory_mode())
    stop = true;
  else if (idle_for_ && *idle_for_ >= kIdleStop)
    stop = true;
  else if (!idle_for_ || *idle_for_ < kIdleKeep || !worker_running())
    stop = false;
  else {
    auto keep = keep_idle_worker(config);
    stop = !co_await std::move(keep);
  }
  if (stop) co_await stop_worker();
  // Released before the pauses and waits below, so the stage does not hold its permit while it
  // rests. Stopping the worker still happens under the permit.
  permit.release();

  // The exchange clears the id, so the long pause follows a pass that recorded a job and is not
  // repeated by later idle turns. The focus is read again here because it may have changed during
  // the pass.
  if (const std::optional<int64_t> media = std::exchange(context_->last_job_media, std::nullopt)) {
    const int64_t focus = budget.budget_focus();
    const bool for_focus = focus >= 1 && focus == *media;
    const auto mode = static_cast<resources_budget::PaceMode>(budget.budget_level());
    const milliseconds pause = to_ms(budget.long_pause_remaining(mode, for_focus));
    if (pause > milliseconds::zero()) {
      auto w = deps_.wait_wake(pause);
      (void)co_await std::move(w);
    }
  }

  std::optional<std::optional<std::string>> error = stage_last_error(result);
  // A write the pass lost after every try is the last error unless the pass
  // has one of its own.
  if (std::optional<std::string> lost = std::exchange(context_->lost_write, std::nullopt);
      lost && (!error || !*error))
    error = std::optional<std::string>(std::move(*lost));
  if (error) set_last_translation_error(runtime, std::move(*error));
  // Done and Failed have no branch here, so the next job follows without a wait from this chain.
  if (!result) {
    auto rest = deps_.sleep(kErrorRest);
    co_await std::move(rest);
  } else if (result->kind == Kind::Idle) {
    co_await idle_wait(config);
  } else if (result->kind == Kind::Blocked) {
    auto w = deps_.wait_wake(kBlockedWait);
    (void)co_await std::move(w);
  }

  // This rest comes on top of the waits above and goes through sleep, which is not given the wake
  // signal. With the energy saver on it applies to each outcome; otherwise only errors and idle
  // passes get the turn rest.
  if (budget.energy_saver_on()) {
    auto rest = deps_.sleep(kEnergySaverRest);
    co_await std::move(rest);
  } else if (!result || result->kind == Kind::Idle) {
    auto rest = deps_.sleep(kTurnRest);
    co_await std::move(rest);
  }
}

// Takes both arguments by value, so the coroutine frame owns them and the task for as long as the
// stage runs. The loop has no exit of its own; an exception that leaves a turn would end the
// stage.
asio::awaitable<void> run_translation_stage(std::shared_ptr<TranslationState> state,
                                            TranslationStageDeps deps) {
  TranslationStageTask task(std::move(state), std::move(deps));
  co_await task.start();
  for (;;) co_await task.turn();
}

}  // namespace corvale::services::translate
