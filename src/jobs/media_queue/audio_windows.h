// Where the audio stage's windowed statements stand between calls.
//
// The audio enqueue and the wanted-audio sync first run their whole-library
// statements (one key probe per wanted media item or per queued audio job).
// On a large library those walk more rows than a 50 ms write can, and a
// transaction past its budget is rolled back whole, so the first form past
// its budget switches the caller's AudioQueueWindows to the windowed form
// for good: each statement is restricted to `window` consecutive ids (media
// ids for the insert, job ids for the sync), starting at its cursor. A try
// past its budget is rolled back and sent again with the window halved,
// down to kAudioWindowFloor, where it is sent kWriteAgainTries times in all
// before the overrun is the call's result. A committed pass whose statement
// did not fill its batch moves that cursor on by one window, back to 1 past
// the largest id, so every media item and job is visited in turn; a full
// batch leaves the cursor where it is for the rest of that window.
//
// A caller keeps one across its calls (the media supervisor holds its own);
// the calls without one share a process-wide one. One object serves one
// call at a time.
//
//   jobs::AudioQueueWindows windows;
//   auto counts = enqueue_media_jobs(storage, "audio", digest, windows);
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <type_traits>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "storage/write_again.h"

namespace corvale::jobs {

// The ids one windowed statement looks at on its first try, and the least
// that halving goes down to.
inline constexpr int64_t kAudioWindowStart = 4096;
inline constexpr int64_t kAudioWindowFloor = 64;

struct AudioQueueWindows {
  bool windowed = false;  // the first form ran past its budget once
  int64_t window = kAudioWindowStart;
  int64_t media_cursor = 1;  // the first media id of the insert's next window
  int64_t job_cursor = 1;    // the first job id of the sync's next window
  // Test hook: runs inside every try's transaction before its statements
  // (tests move a manual clock there to make a try overrun).
  std::function<void()> on_try{};
};

// The windows of the calls that keep none: one process-wide object for
// the enqueue and one for the sync, each held under its mutex for a call.
struct SharedAudioWindows {
  std::mutex mutex;
  AudioQueueWindows windows;
};

// The next cursor after a committed pass over [cursor, cursor+window-1]
// that finished its window (`done`): one window on, 1 past `max_id`.
inline int64_t next_cursor(int64_t cursor, int64_t window, int64_t max_id, bool done) {
  if (!done) return cursor;
  const int64_t next = cursor + window;
  return next > max_id ? 1 : next;
}

// Runs `closure(db, window)` in a write transaction with the 50 ms budget,
// halving windows.window after each overrun as described above; the closure
// may so run more than once.
template <class F,
          class Value = typename std::invoke_result_t<F&, sqlite3*, int64_t>::value_type>
Result<Value, storage::StorageError> write_windowed(const storage::Storage& storage,
                                                    AudioQueueWindows& windows, F closure) {
  for (int floor_tries = 0;;) {
    const int64_t window = windows.window;
    auto r = storage::write_transaction(
                 storage,
                 [&closure, &windows, window](sqlite3* db) {
                   if (windows.on_try) windows.on_try();
                   return closure(db, window);
                 },
                 storage::kDefaultWriteBudget)
                 .wait();
    if (r.ok() || !r.error().template is<storage::DeadlineExceeded>()) return r;
    if (windows.window > kAudioWindowFloor) {
      windows.window = std::max(kAudioWindowFloor, windows.window / 2);
    } else if (++floor_tries >= storage::kWriteAgainTries) {
      return r;
    }
  }
}

}  // namespace corvale::jobs
