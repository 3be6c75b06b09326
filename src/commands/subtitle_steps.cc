#include "commands/subtitle_steps.h"

#include "commands/command_errors.h"
#include "jobs/media_queue/media_enqueue.h"
#include "jobs/media_queue/subtitle_controls.h"
#include "jobs/stage/stage_names.h"
#include "probes/power.h"
#include "resources_budget/budget.h"
#include "shared/media_config_digest.h"
#include "translation/stage/queue_steps.h"
#include "translation/stage/stage_signals.h"

namespace corvale::commands::translation {
CommandError job_command_error(const jobs::JobLeaseError& error) {
  if (const auto* failed = error.get_if<jobs::JobLeaseError::Storage>()) {
    return storage_error_code(failed->error);
  }
  return CommandError{codes::MESSAGE, jobs::to_string(error)};
}

const Clock& steps_clock(const SubtitleSteps& steps) {
  return steps.clock ? *steps.clock : *system_clock();
}

void enqueue_audio(const storage::Storage& storage, const SubtitleSteps& steps) {
  if (!steps.current_media_config_digest || !steps.enqueue_audio_jobs) return;
  if (auto digest = steps.current_media_config_digest()) {
    (void)steps.enqueue_audio_jobs(storage, *digest);
  }
}

asio::awaitable<void> sync_request_jobs(const storage::Storage& storage,
                                        const SubtitleSteps& steps) {
  auto sync = on_blocking_pool(storage, [storage, steps]() -> std::optional<CommandError> {
    if (steps.sync_audio_jobs) (void)steps.sync_audio_jobs(storage);
    if (steps.sync_wanted_translation_jobs) (void)steps.sync_wanted_translation_jobs(storage);
    return std::nullopt;
  });
  (void)co_await std::move(sync);
}

asio::awaitable<void> enqueue_audio_on_pool(const storage::Storage& storage,
                                            const SubtitleSteps& steps) {
  auto enqueue = on_blocking_pool(storage, [storage, steps]() -> std::optional<CommandError> {
    enqueue_audio(storage, steps);
    return std::nullopt;
  });
  (void)co_await std::move(enqueue);
}

void announce_requests_changed(const SubtitleSteps& steps) {
  if (steps.mark_queue_changed) steps.mark_queue_changed();
  if (steps.wake_translation) steps.wake_translation();
  if (steps.wake_media) steps.wake_media();
  if (steps.wake_translation) steps.wake_translation();
}

SubtitleSteps subtitle_steps_of(const CommandRequest& request) {
  if (request.context.objects) {
    if (auto found = request.context.objects->find<SubtitleSteps>()) return *found;
  }
  return standard_subtitle_steps();
}

SubtitleSteps standard_subtitle_steps() {
  SubtitleSteps steps;
  steps.set_budget_focus = [](int64_t id) { resources_budget::set_budget_focus(id); };
  steps.budget_focus = [] { return resources_budget::budget_focus(); };
  steps.foreground_active = [] { return resources_budget::foreground_active(); };
  steps.pace_level = [] { return resources_budget::budget_level(); };
  steps.set_pace_level = [](uint8_t level) { resources_budget::set_budget_level(level); };
  steps.energy_saver_on = [] { return probes::energy_saver_on(); };
  steps.sync_audio_jobs = [](const storage::Storage& storage) -> Result<void, CommandError> {
    auto synced = jobs::sync_audio_jobs(storage);
    if (!synced) return Err{job_command_error(synced.error())};
    return {};
  };
  steps.current_media_config_digest = [] { return shared::current_media_config_digest(); };
  steps.enqueue_audio_jobs = [](const storage::Storage& storage,
                                const std::string& digest) -> Result<void, CommandError> {
    auto counts = jobs::enqueue_media_jobs(storage, jobs::kAudioStage, digest);
    if (!counts) return Err{job_command_error(counts.error())};
    return {};
  };
  steps.store_subtitles_paused = [](const storage::Storage& storage,
                                    bool paused) -> Result<bool, CommandError> {
    auto changed = jobs::store_subtitles_paused(storage, paused);
    if (!changed) return Err{job_command_error(changed.error())};
    return *changed;
  };
  // The commands run these on a blocking thread, so the writer is waited
  // for directly: the same bodies as the stage's awaited steps.
  steps.sync_wanted_translation_jobs =
      [](const storage::Storage& storage) -> Result<void, CommandError> {
    for (;;) {
      auto pass = storage::write_transaction(storage, [](sqlite3* db) {
                    return ::corvale::translation::stage::wanted_sync_pass(db);
                  }).wait();
      if (!pass) return Err{storage_error_code(std::move(pass).error())};
      if (*pass < ::corvale::translation::stage::kWantedSyncBatch) return {};
    }
  };
  steps.prioritize_media_translation = [](const storage::Storage& storage,
                                          int64_t media_id) -> Result<void, CommandError> {
    auto raised = storage::write_transaction(storage, [media_id](sqlite3* db) {
                    return ::corvale::translation::stage::raise_media_translate_jobs(db, media_id);
                  }).wait();
    if (!raised) return Err{storage_error_code(std::move(raised).error())};
    return {};
  };
  steps.mark_queue_changed = [] {
    ::corvale::translation::stage::translation_resync_requested().set();
  };
  steps.wake_translation = [] { ::corvale::translation::stage::translation_wake()->notify(); };
  steps.wake_media = [] {
    if (auto media = jobs::process_media_wakes().media) media();
  };
  steps.clock = system_clock();
  return steps;
}

}  // namespace corvale::commands::translation
