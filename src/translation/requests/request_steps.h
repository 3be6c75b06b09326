// The steps outside the catalogue that the subtitle queue's write passes
// take after they changed requests: the budget's focus, the playback focus,
// the translate-job and audio-job follow-ups, the pause store, and the flag
// and wake of the translation runner; the clock the passes stamp with and
// the observer that hears how long each request write held the writer.
// Callers hand the passes a RequestSteps so tests can record and fail the
// steps; the desktop's set-up builds the process-wide ones.
//
// A step left empty is skipped: the playback focus belongs to playback,
// whose set-up fills the steps that store into it and read it (with both
// empty no item counts as playing).
//
// A pass fails with a RequestError: a catalogue failure (a Refusal for a
// refused input such as "INVALID_WORKS"), or a step's own failure text.
//
//   RequestSteps steps = ...;
//   steps.observe_request_write = [](std::chrono::nanoseconds held) { ... };
//   auto write = storage::catalogue_write(storage, observed(steps, body));
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/clock.h"
#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "storage/awaited.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::translation::requests {

// A step's own failure outside the catalogue (a job-queue fault), as text.
struct StepFailed {
  std::string text;
  friend bool operator==(const StepFailed&, const StepFailed&) = default;
};

using RequestError = std::variant<storage::StorageError, StepFailed>;

struct RequestSteps {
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
  std::function<Result<void, RequestError>(const storage::Storage&)> sync_audio_jobs;
  // Translate jobs follow the changed requests.
  std::function<Result<void, RequestError>(const storage::Storage&)> sync_wanted_translation_jobs;
  // The queued translate jobs of one item run first.
  std::function<Result<void, RequestError>(const storage::Storage&, int64_t media_id)>
      prioritize_media_translation;
  // The media configuration digest when one is loaded.
  std::function<std::optional<std::string>()> current_media_config_digest;
  // Audio jobs for the wanted items under `digest`.
  std::function<Result<void, RequestError>(const storage::Storage&, const std::string& digest)>
      enqueue_audio_jobs;
  // Stores or deletes "subtitles.paused"; true when the stored state changed.
  std::function<Result<bool, RequestError>(const storage::Storage&, bool paused)>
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

// The request error of a job-queue failure: a catalogue failure as itself,
// anything else its own text.
RequestError job_request_error(const jobs::JobLeaseError& error);

// The clock of `steps`, else the system clock; the same as a shared pointer.
const Clock& steps_clock(const RequestSteps& steps);
std::shared_ptr<const Clock> steps_clock_handle(const RequestSteps& steps);

// The audio enqueue when a digest is loaded; its failure is dropped.
void enqueue_audio(const storage::Storage& storage, const RequestSteps& steps);

// Runs `body()` (which may wait for the writer) on the catalogue's blocking
// pool. The body answers an error or nothing; a body that could not run
// answers its storage error.
template <class Body>
asio::awaitable<Result<void, RequestError>> on_blocking_pool(const storage::Storage& storage,
                                                             Body body) {
  using Answer = std::optional<RequestError>;
  auto task = storage::catalogue_task(
      storage, [body = std::move(body)](const auto&) -> Result<Answer, storage::StorageError> {
        return body();
      });
  auto done = co_await std::move(task);
  if (!done) co_return Err{RequestError{std::move(done).error()}};
  if (*done) co_return Err{std::move(**done)};
  co_return Result<void, RequestError>{};
}

// Wraps a write body `body(db, clock)` so that the steps' observer hears
// how long its statements held the writer.
template <class Body>
auto observed(const RequestSteps& steps, Body body) {
  return [clock = steps_clock_handle(steps), observe = steps.observe_request_write,
          body = std::move(body)](sqlite3* db) {
    const auto began = clock->monotonic();
    auto out = body(db, *clock);
    if (observe) observe(clock->monotonic() - began);
    return out;
  };
}

// sync_audio_jobs, then sync_wanted_translation_jobs, on the blocking pool;
// their failures are dropped.
asio::awaitable<void> sync_request_jobs(const storage::Storage& storage, const RequestSteps& steps);

// enqueue_audio on the blocking pool.
asio::awaitable<void> enqueue_audio_on_pool(const storage::Storage& storage,
                                            const RequestSteps& steps);

// After requests changed: the runner's change flag, then the translation,
// media and translation wakes.
void announce_requests_changed(const RequestSteps& steps);

// Calls `step(args...)` when it is set.
template <class F, class... Args>
void run_step(const F& step, Args&&... args) {
  if (step) step(std::forward<Args>(args)...);
}

}  // namespace corvale::translation::requests
