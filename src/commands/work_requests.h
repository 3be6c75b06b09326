// Requesting subtitles for a list of works: every audio and video item of
// each listed work is requested with one time per work, which fixes the
// work's place in the queue; then the job stages follow and the runners are
// woken.
//
// The placement of the works is the queue module's
// (translation/requests/work_requests.h).
//
// `only` withdraws every other unfinished request (of other works and of
// items without a work) except the item kept for playback, and deletes the
// bulk stamp.
//
// Writes are short: slices of at most 32 works, each one 50 ms transaction
// that starts no further work after the steps' request_write_limit (25 ms)
// and runs again, from the first work not done, while it was cut short or
// a statement changed 500 rows.
//
//   auto changed = co_await request_works(state, {3, 9}, /*front=*/true, /*only=*/false, steps);
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/subtitle_steps.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "translation/requests/work_requests.h"

struct sqlite3;

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;

// One write of a slice of pairs, as write_request_slice and
// write_queue_times are.
using SliceBody = std::function<Result<requests::SliceWrite, storage::StorageError>(
    sqlite3* db, std::span<const requests::RequestPair> slice, const Clock& clock,
    std::chrono::nanoseconds limit)>;

// Writes `pairs` in slices of `slice_size` with `body`, each write one
// 50 ms transaction timed for the steps' observer; a slice runs again, from
// its first pair not finished, while a write gives `more`. Gives the rows
// changed, or the storage_error_code text of a failed write (earlier writes
// stay).
asio::awaitable<Result<uint64_t, CommandError>> write_pair_slices(
    const DesktopState& state, std::vector<requests::RequestPair> pairs, size_t slice_size,
    const SubtitleSteps& steps, SliceBody body);

// The whole request of works. Gives the rows the per-work writes changed
// (withdrawals not counted), "INVALID_WORKS" for a bad list, or the
// "STORAGE_ERROR: ..." text of a failed read or write (earlier writes stay,
// and nothing is synced, focused, enqueued or woken). Job-sync and enqueue
// failures are dropped; a front request without a foreground hold focuses
// the first listed work, and that step's error is the answer.
asio::awaitable<Result<uint64_t, CommandError>> request_works(DesktopState state,
                                                              std::vector<int64_t> work_ids,
                                                              bool front, bool only,
                                                              SubtitleSteps steps);

}  // namespace corvale::commands::translation
