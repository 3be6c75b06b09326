#include "commands/subtitle_steps.h"

#include <string>
#include <utility>
#include <variant>

#include "commands/error_text.h"
#include "jobs/media_queue/media_enqueue.h"
#include "jobs/media_queue/subtitle_controls.h"
#include "jobs/stage/stage_names.h"
#include "probes/power.h"
#include "resources_budget/budget.h"
#include "shared/media_config_digest.h"
#include "storage/awaited.h"
#include "translation/stage/queue_steps.h"
#include "translation/stage/stage_signals.h"

namespace corvale::commands::translation {

using requests::RequestError;

CommandError request_command_error(RequestError error) {
  if (auto* failed = std::get_if<requests::StepFailed>(&error)) {
    return CommandError{commands::codes::SUBTITLE_STEP_FAILED,
                        error_params({{"cause", failed->text}})};
  }
  return storage_error_code(std::get<storage::StorageError>(std::move(error)));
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
  steps.sync_audio_jobs = [](const storage::Storage& storage) -> Result<void, RequestError> {
    auto synced = jobs::sync_audio_jobs(storage);
    if (!synced) return Err{requests::job_request_error(synced.error())};
    return {};
  };
  steps.current_media_config_digest = [] { return shared::current_media_config_digest(); };
  steps.enqueue_audio_jobs = [](const storage::Storage& storage,
                                const std::string& digest) -> Result<void, RequestError> {
    auto counts = jobs::enqueue_media_jobs(storage, jobs::kAudioStage, digest);
    if (!counts) return Err{requests::job_request_error(counts.error())};
    return {};
  };
  steps.store_subtitles_paused = [](const storage::Storage& storage,
                                    bool paused) -> Result<bool, RequestError> {
    auto changed = jobs::store_subtitles_paused(storage, paused);
    if (!changed) return Err{requests::job_request_error(changed.error())};
    return *changed;
  };
  // The passes run these on a blocking thread, so the writer is waited for
  // directly: the same bodies as the stage's awaited steps.
  steps.sync_wanted_translation_jobs =
      [](const storage::Storage& storage) -> Result<void, RequestError> {
    for (;;) {
      auto pass = storage::write_transaction(storage, [](sqlite3* db) {
                    return ::corvale::translation::stage::wanted_sync_pass(db);
                  }).wait();
      if (!pass) return Err{RequestError{std::move(pass).error()}};
      if (*pass < ::corvale::translation::stage::kWantedSyncBatch) return {};
    }
  };
  steps.prioritize_media_translation = [](const storage::Storage& storage,
                                          int64_t media_id) -> Result<void, RequestError> {
    auto raised = storage::write_transaction(storage, [media_id](sqlite3* db) {
                    return ::corvale::translation::stage::raise_media_translate_jobs(db, media_id);
                  }).wait();
    if (!raised) return Err{RequestError{std::move(raised).error()}};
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
