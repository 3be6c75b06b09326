/*
 * Moves the playback focus to a newly started item without holding up the caller.
 * focus_playback_media swaps the id in last_focus_media and, if it changed, spawns
 * playback_focus_task, which writes the focus row and then runs the follow-up steps. That atomic
 * is shared by all the tasks, and a task that finds another id there stops.
 */
#include "commands/playback/playback_focus.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "catalog/playback_focus_row.h"
#include "commands/command_errors.h"
#include "resources_budget/budget.h"
#include "runtime/blocking.h"
#include "runtime/runtime.h"

namespace corvale::commands::playback {
namespace {

// The line is built whole and handed over in one call, for example "playback focus 7:
// MEDIA_MISSING" and a newline. With no report function it is dropped.
void report_failure(const PlaybackFocus& focus, int64_t media_id, std::string_view error) {
  std::string line = "playback focus " + std::to_string(media_id) + ": ";
  line += error;
  line += '\n';
  if (focus.report) focus.report(line);
}

asio::awaitable<void> take_pause(const PlaybackFocus& focus) {
  if (!focus.task_pause) co_return;
  const auto pause = focus.task_pause();
  if (pause.count() <= 0) co_return;
  auto sleep = runtime::sleep_for(pause);
  co_await std::move(sleep);
}

// Counts the task's end however it ends.
struct EndMark {
  // A reference is enough: the task's own shared pointer is a coroutine parameter, which outlives
  // the locals of its frame.
  PlaybackFocus& focus;
  ~EndMark() { focus.tasks_ended.fetch_add(1); }
};

// The steps after the focus row changed; they wait for the writer, so they
// run on the blocking pool. The failure line's text, if any.
std::optional<std::string> follow_focus(const translation::SubtitleSteps& steps,
                                        const storage::Storage& storage, int64_t media_id) {
  if (steps.prioritize_media_translation) {
    auto raised = steps.prioritize_media_translation(storage, media_id);
    // A failed raise ends the follow-up here: no audio jobs, no mark and no wake.
    if (!raised) return translation::request_command_error(std::move(raised).error()).text();
  }
  if (steps.current_media_config_digest && steps.enqueue_audio_jobs) {
    if (auto digest = steps.current_media_config_digest()) {
      (void)steps.enqueue_audio_jobs(storage, *digest);
    }
  }
  // Marked before the wake, so a stage that starts at once finds the mark already made.
  translation::run_step(steps.mark_queue_changed);
  translation::run_step(steps.wake_translation);
  return std::nullopt;
}

}  // namespace

asio::awaitable<void> playback_focus_task(std::shared_ptr<PlaybackFocus> focus,
                                          storage::Storage storage, int64_t media_id) {
  EndMark end{*focus};
  auto first_pause = take_pause(*focus);
  co_await std::move(first_pause);
  // The aliasing pointer points at the atomic but shares ownership of the whole PlaybackFocus, so
  // the id stays readable for as long as the write holds it.
  auto write = catalog::write_playback_focus(
      storage, std::shared_ptr<const std::atomic<int64_t>>(focus, &focus->last_focus_media),
      media_id);
  auto applied = co_await std::move(write);
  if (!applied) {
    report_failure(*focus, media_id, storage_error_code(std::move(applied).error()).text());
    co_return;
  }
  // A successful write that reports false ends the task quietly, with no failure line and no
  // follow-up.
  if (!*applied) co_return;
  auto second_pause = take_pause(*focus);
  co_await std::move(second_pause);
  // The user moved on while the write waited: the newer task owns the focus.
  if (focus->last_focus_media.load() != media_id) co_return;
  translation::run_step(focus->steps.set_budget_focus, media_id);
  std::optional<std::string> failed;
  try {
    // The closure holds its own copies of the steps and the storage handle, so it needs nothing
    // from this frame while it runs on the pool.
    auto follow = runtime::run_blocking(
        [steps = focus->steps, storage, media_id] { return follow_focus(steps, storage, media_id); });
    failed = co_await std::move(follow);
  } catch (const runtime::BlockingTaskFailed& e) {
    failed = "STORAGE_ERROR: blocking task failed: " + std::string(e.what());
  }
  if (failed) report_failure(*focus, media_id, *failed);
}

void focus_playback_media(const std::shared_ptr<PlaybackFocus>& focus,
                          const storage::Storage& storage, int64_t media_id) {
  // With 7 stored, a report for 7 gets 7 back and stops, while one for 9 gets 7 back and goes on.
  // Of two simultaneous reports for 9, just one sees the old id. A failed task leaves its id
  // stored, so the same item starts another task only after a different one has come between.
  if (focus->last_focus_media.exchange(media_id) == media_id) return;
  // Counted before the spawn, so tasks_ended cannot overtake tasks_started.
  focus->tasks_started.fetch_add(1);
  runtime::spawn_detached(playback_focus_task(focus, storage, media_id), "playback_focus_task");
}

const std::shared_ptr<PlaybackFocus>& process_playback_focus() {
  // A function-local static is built once, on the first call, even when threads race to it.
  static const std::shared_ptr<PlaybackFocus> focus = [] {
    auto made = std::make_shared<PlaybackFocus>();
    made->steps = translation::standard_subtitle_steps();
    made->hold_foreground = [](std::string_view token, bool active) {
      resources_budget::hold_foreground(token, active);
    };
    made->report = [](std::string_view line) {
      // Written by length, since a string_view need not end in a NUL.
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    };
    return made;
  }();
  return focus;
}

}  // namespace corvale::commands::playback
