// Three small services that keep background subtitle work in step with the
// user: the wanted-audio sync run on its own, the pause setting and the pace.
//
//   sync_audio_jobs      passes of sync_audio_wanted (media_enqueue.h), each
//                        its own 50 ms write transaction, until a pass changes
//                        fewer than 256 rows in both statements; then one wake
//                        of the media and the translation signal, also when
//                        nothing changed. A pass past its budget switches to
//                        windowed passes (audio_windows.h) over the job ids,
//                        which go on until every job id has been looked at
//                        since the last pass that changed a row. A failed
//                        pass ends the call with its error; earlier passes
//                        stay committed, nothing is woken.
//   store_subtitles_paused
//                        pausing writes "subtitles.paused" = true (a row that
//                        already holds true keeps its updated_ms); resuming
//                        deletes the row. Answers whether a row changed and
//                        wakes both signals only then.
//   load_pace            reads "subtitles.speed" ("quiet" 0, "normal" 1,
//                        "max" 2; anything else, no row or a failed read is
//                        normal) and sets the resource budget's level. Never
//                        fails.
//
// The writes wait for the writer: call them from a runner's thread or a
// blocking task.
//
//   TRY(sync_audio_jobs(storage));
//   bool changed = TRY(store_subtitles_paused(storage, true));
//   load_pace(storage);
#pragma once

#include <cstdint>
#include <functional>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "jobs/media_queue/audio_windows.h"
#include "jobs/media_queue/media_wakes.h"
#include "storage/storage.h"

namespace corvale::jobs {

// With the process-wide wake signals.
Result<void, JobLeaseError> sync_audio_jobs(const storage::Storage& storage);
// With the wakes given and the process-wide windows; `on_pass` (if set)
// hears each committed pass's value.
Result<void, JobLeaseError> sync_audio_jobs(const storage::Storage& storage,
                                            const MediaWakes& wakes,
                                            const std::function<void(uint64_t)>& on_pass = {});
// With the wakes and the windows given.
Result<void, JobLeaseError> sync_audio_jobs(const storage::Storage& storage,
                                            const MediaWakes& wakes, AudioQueueWindows& windows,
                                            const std::function<void(uint64_t)>& on_pass = {});

// With the real clock and the process-wide wake signals.
Result<bool, JobLeaseError> store_subtitles_paused(const storage::Storage& storage, bool paused);
// With the time written on pausing (Unix ms) and the wakes given.
Result<bool, JobLeaseError> store_subtitles_paused(const storage::Storage& storage, bool paused,
                                                   int64_t now_ms, const MediaWakes& wakes);

// The budget level (a PaceMode value) the stored "subtitles.speed" asks for:
// 0 quiet, 2 max, 1 for normal and for everything that does not read as one
// of the three names (exact case; the JSON string or {"name":null}).
uint8_t stored_pace_level(const storage::Storage& storage);

// resources_budget::set_budget_level(stored_pace_level(storage)).
void load_pace(const storage::Storage& storage);

}  // namespace corvale::jobs
