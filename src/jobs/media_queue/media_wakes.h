// The two wake-ups the media queue gives after it changed what is wanted or
// queued: one waiter of the media wake signal (the media job loop and the
// analysis runs), then one waiter of the translation wake signal (the
// translation stage loop). A wake with nobody waiting stays pending for the
// next waiter (at most one per signal).
//
// The operations take the pair as a value so that tests can count wakes;
// process_media_wakes() sends the process-wide signals.
//
//   wake_media_then_translation(process_media_wakes());
#pragma once

#include <functional>

namespace corvale::jobs {

struct MediaWakes {
  std::function<void()> media;
  std::function<void()> translation;
};

// The process-wide media analysis and translation wake signals.
MediaWakes process_media_wakes();

// Calls `wakes.media`, then `wakes.translation` (an empty function is skipped).
void wake_media_then_translation(const MediaWakes& wakes);

}  // namespace corvale::jobs
