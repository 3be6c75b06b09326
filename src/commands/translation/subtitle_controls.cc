/*
 * Resumes or pauses subtitle work and moves one media item into focus. Catalogue changes are
 * awaited first in prioritize_translation; the follow-up steps then run in a single task on the
 * blocking pool, in a fixed order. That task reports through an optional error, where an empty one
 * means success. A successful run ends by flagging the queue and waking the runner, except when
 * pausing.
 */
#include "commands/translation/subtitle_controls.h"

#include <optional>
#include <utility>

#include "commands/command_errors.h"
#include "commands/focus_writes.h"
#include "commands/request_model.h"

namespace corvale::commands::translation {
namespace {

// The flag is raised before the wake so that a runner woken at once already finds it set.
void announce_queue_change(const SubtitleSteps& steps) {
  run_step(steps.mark_queue_changed);
  run_step(steps.wake_translation);
}

}  // namespace

asio::awaitable<Result<void, CommandError>> prioritize_translation(DesktopState state,
                                                                   int64_t media_id,
                                                                   SubtitleSteps steps) {
  // Checked before anything is changed: 0 and negative ids leave the pause and the focus as they
  // were.
  if (media_id < 1) co_return Err{CommandError{ErrorCode{kInvalidMedia}, {}}};
  auto resume = resume_subtitles(state);
  auto resumed = co_await std::move(resume);
  if (!resumed) co_return resumed;
  run_step(steps.set_budget_focus, media_id);
  const int64_t now = stamp_ms(steps_clock(steps));
  auto write = storage::catalogue_write(state.storage, [media_id, now](sqlite3* db) {
    return requests::write_focus_media(db, media_id, now);
  });
  auto written = co_await std::move(write);
  if (!written) co_return Err{storage_error_code(std::move(written).error())};
  auto follow = on_blocking_pool(
      state.storage, [storage = state.storage, steps, media_id]() -> std::optional<CommandError> {
        if (steps.sync_wanted_translation_jobs) (void)steps.sync_wanted_translation_jobs(storage);
        if (steps.prioritize_media_translation) {
          auto prioritized = steps.prioritize_media_translation(storage, media_id);
          // Returning here skips the audio enqueue and the wake; the resume and the focus write
          // above stay done.
          if (!prioritized) return std::move(prioritized).error();
        }
        enqueue_audio(storage, steps);
        announce_queue_change(steps);
        return std::nullopt;
      });
  co_return co_await std::move(follow);
}

asio::awaitable<Result<void, CommandError>> set_subtitles_paused(DesktopState state, bool paused,
                                                                 SubtitleSteps steps) {
  auto work = on_blocking_pool(
      state.storage, [storage = state.storage, steps, paused]() -> std::optional<CommandError> {
        if (steps.store_subtitles_paused) {
          auto stored = steps.store_subtitles_paused(storage, paused);
          if (!stored) return std::move(stored).error();
        }
        // Pausing ends here: only resuming adds audio jobs and wakes the runner.
        if (paused) return std::nullopt;
        enqueue_audio(storage, steps);
        announce_queue_change(steps);
        return std::nullopt;
      });
  co_return co_await std::move(work);
}

}  // namespace corvale::commands::translation
