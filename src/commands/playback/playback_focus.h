// The playback focus: the track the user starts playing becomes the subtitle
// focus when its subtitles are wanted.
//
// `last_focus_media` holds the media id whose playback last moved the focus
// (0: none). A playback start of another item exchanges it and starts one
// detached task that, in one write transaction, makes the item the only
// focus row (subtitle_wanted 2, the previous focus back to 1), then gives
// the resource budget the focus, raises the item's translate jobs, queues
// audio jobs under a loaded media configuration, and asks the translation
// stage for a full pass. Reports for the item that already has the focus
// cost one atomic exchange.
//
// The task re-reads `last_focus_media` inside its transaction and after it,
// so a task whose item is no longer current changes nothing: after quick
// switches A, B, A only A ends as the focus row. Items that do not want
// subtitles (or are images, or are gone) never become the focus.
//
//   auto focus = process_playback_focus();
//   focus_playback_media(*focus, state.storage, media_id);  // never blocks
//
// Failures have no caller to go to: each writes one line "playback focus
// <id>: <error>" through `report` (standard error by default).
#pragma once  // Map: docs/architecture.md#commands

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "commands/subtitle_steps.h"
#include "storage/storage.h"

namespace corvale::commands::playback {

// The process's playback focus and the services its task calls. One per
// process (process_playback_focus); tests build their own with fakes.
struct PlaybackFocus {
  std::atomic<int64_t> last_focus_media{0};
  // The budget focus, translate-job prioritisation, media digest, audio
  // enqueue, resync flag and wake; empty steps are skipped.
  translation::SubtitleSteps steps;
  // Starts, refreshes (true) or drops (false) a foreground hold.
  std::function<void(std::string_view token, bool active)> hold_foreground;
  // Receives each failure line, newline included.
  std::function<void(std::string_view line)> report;
  // For tests: a pause the task takes before its write and again before
  // it re-reads the focus after the write.
  std::function<std::chrono::nanoseconds()> task_pause;
  // Focus tasks started and ended.
  std::atomic<uint64_t> tasks_started{0};
  std::atomic<uint64_t> tasks_ended{0};
};

// The process's focus with the standard subtitle steps, the resource
// budget's holds and standard error.
const std::shared_ptr<PlaybackFocus>& process_playback_focus();

// Makes `media_id` the last focus; when it was not already, starts
// playback_focus_task on the runtime and returns at once.
void focus_playback_media(const std::shared_ptr<PlaybackFocus>& focus,
                          const storage::Storage& storage, int64_t media_id);

// The detached task: the focus row's write (catalog/playback_focus_row.h)
// in one 50 ms write transaction, then (still current) the budget focus, the
// translate-job raise, the audio enqueue under a loaded digest (its outcome
// ignored), the resync flag and the wake.
asio::awaitable<void> playback_focus_task(std::shared_ptr<PlaybackFocus> focus,
                                          storage::Storage storage, int64_t media_id);

}  // namespace corvale::commands::playback
