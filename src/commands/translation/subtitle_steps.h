// The steps outside the catalogue that the subtitle-queue commands take
// after they changed requests: the budget's focus, the playback focus, the
// translate-job and audio-job follow-ups, the pause store, and the flag and
// wake of the translation runner. The commands reach them through this
// record so tests can record and fail them; set-up may register its own
// (a managed SubtitleSteps), else standard_subtitle_steps() is used.
//
// A step left empty is skipped: the playback focus belongs to playback,
// whose set-up registers steps that store into it (the standard steps
// leave it empty). The translate-job sync and
// prioritisation are the translation stage's queue steps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "storage/storage.h"

namespace corvale::commands::translation {

struct SubtitleSteps {
  // The resource budget's focus media id (wakes the runners on a change).
  std::function<void(int64_t media_id)> set_budget_focus;
  // The playback focus ("the item whose playback last moved the focus").
  std::function<void(int64_t media_id)> store_playing_media;
  // Translate jobs follow the changed requests.
  std::function<Result<void, std::string>(const storage::Storage&)> sync_wanted_translation_jobs;
  // The queued translate jobs of one item run first.
  std::function<Result<void, std::string>(const storage::Storage&, int64_t media_id)>
      prioritize_media_translation;
  // The media configuration digest when one is loaded.
  std::function<std::optional<std::string>()> current_media_config_digest;
  // Audio jobs for the wanted items under `digest`.
  std::function<Result<void, std::string>(const storage::Storage&, const std::string& digest)>
      enqueue_audio_jobs;
  // Stores or deletes "subtitles.paused"; true when the stored state changed.
  std::function<Result<bool, std::string>(const storage::Storage&, bool paused)>
      store_subtitles_paused;
  // Tells the translation runner the requests changed, then wakes it.
  std::function<void()> mark_queue_changed;
  std::function<void()> wake_translation;
  // The time written on a focus write.
  std::shared_ptr<const Clock> clock;
};

// The process-wide services: the budget focus, the media digest slot, the
// audio enqueue and pause store of the media queue, the translation stage's
// wanted sync, prioritisation, resync flag and wake signal, the system
// clock.
SubtitleSteps standard_subtitle_steps();

// The command text of a job-queue failure: a catalogue failure as
// storage_error_code gives it, anything else its own text.
std::string job_error_text(const jobs::JobLeaseError& error);

// Calls `step(args...)` when it is set.
template <class F, class... Args>
void run_step(const F& step, Args&&... args) {
  if (step) step(std::forward<Args>(args)...);
}

}  // namespace corvale::commands::translation
