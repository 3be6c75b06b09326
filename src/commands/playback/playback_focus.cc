#include "commands/playback/playback_focus.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "commands/command_errors.h"
#include "resources_budget/budget.h"
#include "runtime/blocking.h"
#include "runtime/runtime.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::commands::playback {
namespace {

using storage::Statement;
using storage::StorageError;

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
  PlaybackFocus& focus;
  ~EndMark() { focus.tasks_ended.fetch_add(1); }
};

// The steps after the focus row changed; they wait for the writer, so they
// run on the blocking pool. The failure line's text, if any.
std::optional<std::string> follow_focus(const translation::SubtitleSteps& steps,
                                        const storage::Storage& storage, int64_t media_id) {
  if (steps.prioritize_media_translation) {
    auto raised = steps.prioritize_media_translation(storage, media_id);
    if (!raised) return raised.error().text();
  }
  if (steps.current_media_config_digest && steps.enqueue_audio_jobs) {
    if (auto digest = steps.current_media_config_digest()) {
      (void)steps.enqueue_audio_jobs(storage, *digest);
    }
  }
  translation::run_step(steps.mark_queue_changed);
  translation::run_step(steps.wake_translation);
  return std::nullopt;
}

}  // namespace

Result<bool, StorageError> apply_playback_focus(sqlite3* db, const std::atomic<int64_t>& last_focus,
                                                int64_t media_id) {
  if (last_focus.load() != media_id) return false;
  auto wanted = TRY(Statement::cached(
      db,
      "SELECT EXISTS(SELECT 1 FROM media_item WHERE id=?1 AND subtitle_wanted>0 AND kind IN "
      "('audio','video'))"));
  wanted->bind(1, media_id);
  if (!TRY(wanted->step()) || TRY(wanted->integer(0)) == 0) return false;
  auto lower = TRY(Statement::cached(
      db, "UPDATE media_item SET subtitle_wanted=1 WHERE subtitle_wanted=2 AND id<>?1"));
  lower->bind(1, media_id);
  TRY(lower->run());
  auto raise = TRY(Statement::cached(db, "UPDATE media_item SET subtitle_wanted=2 WHERE id=?1"));
  raise->bind(1, media_id);
  TRY(raise->run());
  return true;
}

asio::awaitable<void> playback_focus_task(std::shared_ptr<PlaybackFocus> focus,
                                          storage::Storage storage, int64_t media_id) {
  EndMark end{*focus};
  auto first_pause = take_pause(*focus);
  co_await std::move(first_pause);
  auto write = storage::catalogue_write(storage, [focus, media_id](sqlite3* db) {
    return apply_playback_focus(db, focus->last_focus_media, media_id);
  });
  auto applied = co_await std::move(write);
  if (!applied) {
    report_failure(*focus, media_id, storage_error_code(std::move(applied).error()).text());
    co_return;
  }
  if (!*applied) co_return;
  auto second_pause = take_pause(*focus);
  co_await std::move(second_pause);
  // The user moved on while the write waited: the newer task owns the focus.
  if (focus->last_focus_media.load() != media_id) co_return;
  translation::run_step(focus->steps.set_budget_focus, media_id);
  std::optional<std::string> failed;
  try {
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
  if (focus->last_focus_media.exchange(media_id) == media_id) return;
  focus->tasks_started.fetch_add(1);
  runtime::spawn_detached(playback_focus_task(focus, storage, media_id), "playback_focus_task");
}

const std::shared_ptr<PlaybackFocus>& process_playback_focus() {
  static const std::shared_ptr<PlaybackFocus> focus = [] {
    auto made = std::make_shared<PlaybackFocus>();
    made->steps = translation::standard_subtitle_steps();
    made->hold_foreground = [](std::string_view token, bool active) {
      resources_budget::hold_foreground(token, active);
    };
    made->report = [](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    };
    return made;
  }();
  return focus;
}

}  // namespace corvale::commands::playback
