/*
 * Steers the subtitle queue by hand, either by putting one track in front or by pausing and
 * resuming. Each pass changes the stored state first and then runs its follow-up steps in a
 * blocking task, where an empty optional means success and a held error becomes the answer. The
 * follow-up bodies capture storage and steps by value, so they own what they use on the pool.
 */
#include "translation/requests/queue_controls.h"

#include <optional>
#include <utility>

#include "storage/awaited.h"
#include "translation/requests/focus_writes.h"
#include "translation/requests/resume_queue.h"

namespace corvale::translation::requests {
namespace {

void announce_queue_change(const RequestSteps& steps) {
  run_step(steps.mark_queue_changed);
  run_step(steps.wake_translation);
}

}  // namespace

asio::awaitable<Result<void, RequestError>> prioritize_translation(storage::Storage storage,
                                                                   int64_t media_id,
                                                                   RequestSteps steps) {
  if (media_id < 1)
    co_return Err{RequestError{storage::StorageError{storage::Refusal{kInvalidMedia}}}};
  auto resume = resume_subtitles(storage);
  auto resumed = co_await std::move(resume);
  // A pause that can't be lifted ends the pass before the focus is touched.
  if (!resumed) co_return resumed;
  run_step(steps.set_budget_focus, media_id);
  const int64_t now = stamp_ms(steps_clock(steps));
  auto write = storage::catalogue_write(
      storage, [media_id, now](sqlite3* db) { return write_focus_media(db, media_id, now); });
  // An id without an audio or video row changes no row to 2, yet the write succeeds and the
  // follow-up steps still run.
  auto written = co_await std::move(write);
  if (!written) co_return Err{RequestError{std::move(written).error()}};
  auto follow =
      on_blocking_pool(storage, [storage, steps, media_id]() -> std::optional<RequestError> {
        if (steps.sync_wanted_translation_jobs) (void)steps.sync_wanted_translation_jobs(storage);
        if (steps.prioritize_media_translation) {
          auto prioritized = steps.prioritize_media_translation(storage, media_id);
          // This error skips the audio enqueue and the announcement, whereas the result of the
          // sync above is discarded.
          if (!prioritized) return std::move(prioritized).error();
        }
        enqueue_audio(storage, steps);
        announce_queue_change(steps);
        return std::nullopt;
      });
  co_return co_await std::move(follow);
}

asio::awaitable<Result<void, RequestError>> set_subtitles_paused(storage::Storage storage,
                                                                 bool paused, RequestSteps steps) {
  auto work = on_blocking_pool(storage, [storage, steps, paused]() -> std::optional<RequestError> {
    if (steps.store_subtitles_paused) {
      auto stored = steps.store_subtitles_paused(storage, paused);
      // If the pause can't be stored, nothing is enqueued or woken.
      if (!stored) return std::move(stored).error();
    }
    // Pausing ends here: it adds no work, so there is nothing to announce.
    if (paused) return std::nullopt;
    enqueue_audio(storage, steps);
    announce_queue_change(steps);
    return std::nullopt;
  });
  co_return co_await std::move(work);
}

}  // namespace corvale::translation::requests
