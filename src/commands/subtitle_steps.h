// The steps outside the catalogue that the subtitle-queue commands take
// after they changed requests: the budget's focus, the playback focus, the
// translate-job and audio-job follow-ups, the pause store, and the flag and
// wake of the translation runner. The commands reach them through this
// record so tests can record and fail them; set-up may register its own
// (a managed SubtitleSteps), else standard_subtitle_steps() is used.
//
// A step left empty is skipped: the playback focus belongs to playback,
// whose set-up registers steps that store into it and read it (the standard
// steps leave both empty, so no item counts as playing). The translate-job
// sync and prioritisation are the translation stage's queue steps.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/result.h"
#include "commands/command_errors.h"
#include "commands/command_request.h"
#include "jobs/lease/job_lease.h"
#include "storage/awaited.h"
#include "storage/storage.h"

struct sqlite3;

namespace corvale::commands::translation {

struct SubtitleSteps {
  // The resource budget's focus media id (wakes the runners on a change).
  std::function<void(int64_t media_id)> set_budget_focus;
  // The playback focus ("the item whose playback last moved the focus").
  std::function<void(int64_t media_id)> store_playing_media;
  // Reads of the budget's focus and of the playback focus (0 or below:
  // none), and whether a foreground hold (playback) is active.
  std::function<int64_t()> budget_focus;
  std::function<int64_t()> playing_media;
  std::function<bool()> foreground_active;
  // Audio jobs follow the changed requests (queued or cancelled).
  std::function<Result<void, CommandError>(const storage::Storage&)> sync_audio_jobs;
  // Translate jobs follow the changed requests.
  std::function<Result<void, CommandError>(const storage::Storage&)> sync_wanted_translation_jobs;
  // The queued translate jobs of one item run first.
  std::function<Result<void, CommandError>(const storage::Storage&, int64_t media_id)>
      prioritize_media_translation;
  // The media configuration digest when one is loaded.
  std::function<std::optional<std::string>()> current_media_config_digest;
  // Audio jobs for the wanted items under `digest`.
  std::function<Result<void, CommandError>(const storage::Storage&, const std::string& digest)>
      enqueue_audio_jobs;
  // Stores or deletes "subtitles.paused"; true when the stored state changed.
  std::function<Result<bool, CommandError>(const storage::Storage&, bool paused)>
      store_subtitles_paused;
  // Tells the translation runner the requests changed, then wakes it.
  std::function<void()> mark_queue_changed;
  std::function<void()> wake_translation;
  // Wakes the media job loop.
  std::function<void()> wake_media;
  // The pace level in force (a PaceMode value), its setter, and whether the
  // energy saver is on.
  std::function<uint8_t()> pace_level;
  std::function<void(uint8_t level)> set_pace_level;
  std::function<bool()> energy_saver_on;
  // The time written on a focus write or a request, and the monotonic time
  // that cuts a request write short.
  std::shared_ptr<const Clock> clock;
  // A request write starts no further work once this much time has passed
  // since it began; it commits and runs again for the rest.
  std::chrono::nanoseconds request_write_limit = std::chrono::milliseconds(25);
  // Hears how long each request write held the writer (its statements).
  std::function<void(std::chrono::nanoseconds held)> observe_request_write;
};

// The process-wide services: the budget focus and level, the power probe's
// energy-saver flag, the media digest slot, the
// audio enqueue and pause store of the media queue, the translation stage's
// wanted sync, prioritisation, resync flag and wake signal, the system
// clock.
SubtitleSteps standard_subtitle_steps();

// The steps a command runs with: the managed SubtitleSteps the set-up
// registered, else the standard ones.
SubtitleSteps subtitle_steps_of(const CommandRequest& request);

// The command error of a job-queue failure: a catalogue failure as
// storage_error_code maps it, anything else its own text.
CommandError job_command_error(const jobs::JobLeaseError& error);

// The clock of `steps`, else the system clock.
const Clock& steps_clock(const SubtitleSteps& steps);

// The audio enqueue when a digest is loaded; its failure is dropped.
void enqueue_audio(const storage::Storage& storage, const SubtitleSteps& steps);

// Runs `body()` (which may wait for the writer) on the catalogue's blocking
// pool. The body answers an error or nothing; a body that could not run
// answers its storage error.
template <class Body>
asio::awaitable<Result<void, CommandError>> on_blocking_pool(const storage::Storage& storage,
                                                             Body body) {
  using Answer = std::optional<CommandError>;
  auto task = storage::catalogue_task(
      storage, [body = std::move(body)](const auto&) -> Result<Answer, storage::StorageError> {
        return body();
      });
  auto done = co_await std::move(task);
  if (!done) co_return Err{storage_error_code(std::move(done).error())};
  if (*done) co_return Err{std::move(**done)};
  co_return Result<void, CommandError>{};
}

// Wraps a write body `body(db, clock)` so that the steps' observer hears
// how long its statements held the writer.
template <class Body>
auto observed(const SubtitleSteps& steps, Body body) {
  return [clock = steps.clock ? steps.clock : system_clock(), observe = steps.observe_request_write,
          body = std::move(body)](sqlite3* db) {
    const auto began = clock->monotonic();
    auto out = body(db, *clock);
    if (observe) observe(clock->monotonic() - began);
    return out;
  };
}

// sync_audio_jobs, then sync_wanted_translation_jobs, on the blocking pool;
// their failures are dropped.
asio::awaitable<void> sync_request_jobs(const storage::Storage& storage,
                                        const SubtitleSteps& steps);

// enqueue_audio on the blocking pool.
asio::awaitable<void> enqueue_audio_on_pool(const storage::Storage& storage,
                                            const SubtitleSteps& steps);

// After requests changed: the runner's change flag, then the translation,
// media and translation wakes.
void announce_requests_changed(const SubtitleSteps& steps);

// Calls `step(args...)` when it is set.
template <class F, class... Args>
void run_step(const F& step, Args&&... args) {
  if (step) step(std::forward<Args>(args)...);
}

}  // namespace corvale::commands::translation
