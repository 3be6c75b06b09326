#include "services/analysis/analysis_env.h"

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <mutex>

#include "audio/pack/asr_pack_spec.h"
#include "base/diagnostic_line.h"
#include "jobs/media_queue/media_queries.h"
#include "jobs/media_queue/subtitle_controls.h"
#include "runtime/blocking.h"
#include "runtime/runtime.h"
#include "services/media/media_stage.h"
#include "services/vision/vision_stage.h"
#include "translation/glossary/whisper_hint.h"
#include "translation/pack/pack_handle.h"
#include "translation/stage/stage_signals.h"
#include "worker/media_supervisor/media_client.h"
#include "worker/supervisor/media_analysis_config.h"
#include "worker/supervisor/supervisor_settings.h"

namespace corvale::services {

namespace rb = resources_budget;

namespace {

// Resumes the awaiting task on its own executor with the value a callback
// of the budget hands over (possibly on the timer's or another thread).
template <class T, class Start>
asio::awaitable<T> from_callback(Start start) {
  auto initiation = [start](auto handler) {
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    start([shared](T value) {
      auto executor = asio::get_associated_executor(*shared);
      auto boxed = std::make_shared<T>(std::move(value));
      asio::post(executor, [shared, boxed]() mutable { std::move (*shared)(std::move(*boxed)); });
    });
  };
  auto waiting =
      asio::async_initiate<decltype(asio::use_awaitable), void(T)>(initiation, asio::use_awaitable);
  T value = co_await std::move(waiting);
  co_return value;
}

using PacedGrant = std::pair<rb::BudgetPermit, rb::ForegroundGate>;

// The media-analysis wake-up or the timeout, whichever comes first.
//
// The wake-up comes on the notifier's thread while this task's thread may
// still be arming the timer; asio's timer is not safe for calls from two
// threads at once, so arming and cancelling happen under the race's mutex
// and a wake-up that comes first leaves the timer unarmed.
asio::awaitable<bool> wait_media_wake(std::chrono::nanoseconds timeout) {
  struct Race {
    std::mutex mu;
    bool settled = false;
    bool armed = false;
    std::optional<uint64_t> waiter;
  };
  auto executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(executor, timeout);
  auto race = std::make_shared<Race>();
  const auto& signal = rb::media_analysis_wake_signal();
  auto start = [timer_slot = timer, race_slot = race, signal_slot = signal](
                   std::function<void(bool)> done) {
    // A wake-up may resume the waiting task on another thread before this
    // returns, and that ends the frame holding this lambda: past this line
    // only these copies are used, never the lambda's own members.
    auto timer = timer_slot;
    auto race = race_slot;
    auto signal = signal_slot;
    auto id = signal->async_wait([race, timer, done] {
      {
        std::lock_guard lock(race->mu);
        if (race->settled) return;
        race->settled = true;
        if (race->armed) timer->cancel();
      }
      done(true);
    });
    if (!id) return;  // a pending wake-up was taken: the task is resumed already
    std::lock_guard lock(race->mu);
    if (race->settled) return;  // woken while the waiter was being registered
    race->waiter = id;
    race->armed = true;
    timer->async_wait([race, signal, done](const std::error_code&) {
      std::optional<uint64_t> id;
      {
        std::lock_guard lock(race->mu);
        if (race->settled) return;  // the wake-up cancelled the timer
        id = race->waiter;
      }
      // A notification that already took the waiter resumes the task itself.
      if (!id || !signal->cancel(*id)) return;
      {
        std::lock_guard lock(race->mu);
        if (race->settled) return;
        race->settled = true;
      }
      done(false);
    });
  };
  co_return co_await from_callback<bool>(start);
}

MediaDriver media_driver(std::shared_ptr<worker::MediaSupervisor> s,
                         std::shared_ptr<const worker::MediaJobDeps> deps) {
  MediaDriver driver;
  driver.config_digest = s->config_digest;
  driver.worker_running = [s] { return s->worker.has_value(); };
  driver.stop_worker = [s]() -> asio::awaitable<void> {
    auto stopped = co_await worker::stop_media_worker(*s);
    if (!stopped.ok())
      write_diagnostic_line("media analysis: worker stop failed: " +
                            worker::to_string(stopped.error()));
  };
  driver.run_jobs = [s, deps](jobs::ClaimScope scope) {
    return run_media_jobs(std::move(scope), *s, *deps);
  };
  driver.subscribe = [s] {
    auto receiver = std::make_shared<worker::MediaProgressChannel::Receiver>(s->progress->subscribe());
    return [receiver]() -> std::optional<worker::MediaProgressNotice> {
      auto got = receiver->try_receive();
      if (!got) return std::nullopt;
      return got->value;
    };
  };
  return driver;
}

worker::MediaAnalysisHost analysis_host(const AnalysisContext& context) {
  return worker::MediaAnalysisHost{
      context.storage, rb::process_budget().low_memory_mode(),
      [context](std::string_view code) { context.report_analysis_error(code); }, {}};
}

// The job deps of one analysis task: the process-wide ones, with the
// reports of failures that end no job going to the task's own library
// progress.
std::shared_ptr<const worker::MediaJobDeps> media_job_deps(const AnalysisContext& context,
                                                           bool transcribe) {
  auto deps = std::make_shared<worker::MediaJobDeps>(
      worker::process_media_job_deps(translation::read_whisper_hint));
  deps->transcribe = transcribe;
  deps->client.report_analysis_error = analysis_host(context).report_analysis_error;
  return deps;
}

}  // namespace

AnalysisEnv process_analysis_env(std::string worker_exe) {
  AnalysisEnv env;
  env.clock = system_clock();
  env.sleep = runtime::sleep_for;
  env.notice_poll_sleep = runtime::sleep_for;
  env.low_memory = [] { return rb::process_budget().low_memory_mode(); };
  env.energy_saver = [] { return rb::process_budget().energy_saver_on(); };
  env.wait_for_budget = [] {
    return from_callback<rb::BudgetPermit>(
        [](std::function<void(rb::BudgetPermit)> done) { rb::async_wait_for_budget(done); });
  };
  env.wait_for_budget_paced = [] {
    return from_callback<PacedGrant>([](std::function<void(PacedGrant)> done) {
      rb::async_wait_for_budget_paced(
          [done](rb::BudgetPermit permit, rb::ForegroundGate gate) {
            done(PacedGrant(std::move(permit), gate));
          });
    });
  };
  env.foreground_gate = [] { return rb::foreground_gate(); };
  env.subtitle_focus = [] { return rb::budget_focus(); };
  env.wait_media_wake = wait_media_wake;
  env.wake_translation_stage = [] {
    translation::stage::translation_resync_requested().set();
    translation::stage::translation_wake()->notify();
  };
  env.note_transcribed_media = [](int64_t job_id) {
    translation::stage::transcribed_audio_jobs().add(job_id);
  };
  env.subtitle_audio_pending = [](storage::Storage storage,
                                  std::string digest) -> asio::awaitable<bool> {
    // A query that fails or throws counts as pending.
    auto query = [storage, digest] {
      try {
        auto pending = jobs::subtitle_audio_pending(storage, digest);
        return !pending.ok() || *pending;
      } catch (...) {
        return true;
      }
    };
    const bool pending = co_await runtime::run_blocking(std::move(query));
    co_return pending;
  };
  env.diagnostic = [](std::string_view line) { write_diagnostic_line(line); };

  env.build_vision = [worker_exe](const storage::Storage& storage, records::TaggerConfig model)
      -> Result<VisionDriver, worker::WorkerError> {
    auto built = worker::new_vision_supervisor(
        storage, worker::application_vision_config(worker_exe, std::move(model)));
    if (!built.ok()) return Err{std::move(built).error()};
    auto s = std::make_shared<worker::VisionSupervisor>(std::move(built).value());
    s->playback_active = [] { return rb::foreground_active(); };
    VisionDriver driver;
    driver.run_pass = [s] { return run_vision_pass(*s); };
    driver.shutdown_worker = [s] { return worker::shutdown_vision_worker(*s); };
    return driver;
  };
  env.build_media = [worker_exe](const AnalysisContext& context, worker::MediaWorkerConfig config)
      -> std::optional<MediaDriver> {
    auto s = worker::load_media_analysis_config(analysis_host(context), worker_exe, std::move(config));
    if (!s) return std::nullopt;
    return media_driver(std::make_shared<worker::MediaSupervisor>(std::move(*s)),
                        media_job_deps(context, true));
  };
  env.build_sidecar_media = [worker_exe](const AnalysisContext& context) -> std::optional<MediaDriver> {
    auto s = worker::load_sidecar_only_supervisor(analysis_host(context), worker_exe);
    if (!s) return std::nullopt;
    return media_driver(std::make_shared<worker::MediaSupervisor>(std::move(*s)),
                        media_job_deps(context, false));
  };

  env.digest_slot = &shared::media_config_digest_slot();
  env.epoch = &rb::asr_setup_epoch();
  env.pack_enabled = [](const translation::AsrPack& pack) { return pack.enabled(); };
  env.pack_config = [](const translation::AsrPack& pack, const records::AudioConfig& manifest) {
    return records::AudioConfig{records::AsrConfig(
        audio::whisper_asr_config(manifest.asr, translation::pack_folder(*pack.pack)))};
  };

  env.load_pace = [](const storage::Storage& storage) { jobs::load_pace(storage); };
  env.load_manifest = [](const std::string& path) { return models::load_model_manifest(path); };
  env.spawn = [](asio::awaitable<void> task, std::string_view label) {
    runtime::spawn_detached(std::move(task), label);
  };
  return env;
}

}  // namespace corvale::services
