// Requesting subtitles for a list of works: every audio and video item of
// each listed work is requested with one time per work, which fixes the
// work's place in the queue; then the job stages follow and the runners are
// woken.
//
// Placement. At the back (the default) the works queue after every explicit
// request, in list order and not before now; a work that already waits with
// an explicit, unfinished request keeps its earliest time, and its
// unrequested items (or those waiting in the library-wide request) join it.
// At the front the works take the times just below 0 and below every
// explicit request, in list order, and all their items move there (the
// focus stays the focus). No new time ever equals the bulk stamp.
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
#include "commands/request_model.h"
#include "commands/subtitle_steps.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::commands::translation {

// Works one request write handles at most.
inline constexpr size_t kRequestSlicePairs = 32;
// Rows one request statement changes at most.
inline constexpr uint64_t kRequestRowLimit = 500;

// One listed work and the time its items are requested with.
struct RequestPair {
  int64_t work_id = 0;
  int64_t time = 0;
  friend bool operator==(const RequestPair&, const RequestPair&) = default;
};

// What one request write did: rows changed, whether the slice has to run
// again (cut short, or a statement reached the row limit), and how many of
// its leading pairs are done (the next run starts after them).
struct SliceWrite {
  uint64_t changed = 0;
  bool more = false;
  size_t finished = 0;
  friend bool operator==(const SliceWrite&, const SliceWrite&) = default;
};

// What one withdrawal write did: rows changed, and whether the focus item
// watched was among the requests to withdraw.
struct ClearedRequests {
  uint64_t changed = 0;
  bool focus_hit = false;
  friend bool operator==(const ClearedRequests&, const ClearedRequests&) = default;
};

// The request time of each work of `work_ids` (checked ids), in list order,
// and the stored bulk stamp, as of `now_ms`; see the placement above.
Result<RequestTimes, storage::StorageError> work_request_times(sqlite3* db,
                                                               std::span<const int64_t> work_ids,
                                                               int64_t now_ms, bool front);

// work_request_times as a blocking task on a read lease labelled
// "corvale::commands::translation::request_works_db".
asio::awaitable<Result<RequestTimes, storage::StorageError>> request_works_db(
    storage::Storage storage, std::vector<int64_t> work_ids, int64_t now_ms, bool front);

// Write body: requests each pair's work at its time, at most 500 items a
// statement, in order; before each pair after the first it stops with
// `more` once `limit` has passed on `clock`'s monotonic time since it began.
// At the back only unrequested items and items waiting under `bulk_ms`
// change; at the front every item not already requested at that time.
Result<SliceWrite, storage::StorageError> write_request_slice(
    sqlite3* db, std::span<const RequestPair> pairs, bool front, std::optional<int64_t> bulk_ms,
    const Clock& clock, std::chrono::nanoseconds limit);

// One write of a slice of pairs, as write_request_slice and
// write_queue_times are.
using SliceBody = std::function<Result<SliceWrite, storage::StorageError>(
    sqlite3* db, std::span<const RequestPair> slice, const Clock& clock,
    std::chrono::nanoseconds limit)>;

// Writes `pairs` in slices of `slice_size` with `body`, each write one
// 50 ms transaction timed for the steps' observer; a slice runs again, from
// its first pair not finished, while a write gives `more`. Gives the rows
// changed, or the storage_error_code text of a failed write (earlier writes
// stay).
asio::awaitable<Result<uint64_t, CommandError>> write_pair_slices(const DesktopState& state,
                                                                  std::vector<RequestPair> pairs,
                                                                  size_t slice_size,
                                                                  const SubtitleSteps& steps,
                                                                  SliceBody body);

// The predicate over `m` of the requests `only` withdraws: requested, not
// of the listed works (or of no work), not the item bound as ?1 (NULL: no
// item kept), not ready.
std::string other_requests_sql(std::span<const int64_t> work_ids);

// Write body: withdraws at most 500 requests matching `predicate` (their
// times stay); `focus_hit` tells whether `focus` matched before.
Result<ClearedRequests, storage::StorageError> clear_other_requests(sqlite3* db,
                                                                    const std::string& predicate,
                                                                    std::optional<int64_t> keep,
                                                                    std::optional<int64_t> focus);

// Write body: deletes the bulk stamp setting.
Result<void, storage::StorageError> delete_bulk_stamp(sqlite3* db);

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
