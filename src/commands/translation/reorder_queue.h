// Reordering the subtitle queue (command reorder_subtitle_queue): the works
// the user dragged into a new order exchange the request times they already
// hold, so every request that is not listed keeps its place and the
// library-wide rest stays behind.
//
// A listed work's place is the oldest time among its explicitly requested,
// waiting tracks; a work without one takes no part. Those times, sorted, are
// made strictly increasing and unequal to the bulk stamp and handed out in
// the listed order; every explicit, unfinished audio or video item of a work
// then takes its work's time. When the work at the head of the queue was
// moved back, the work now listed first becomes the focus, unless playback
// holds the foreground.
//
//   TRY(co_await reorder_subtitle_queue(state, {7, 3, 9}, steps));
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/subtitle_steps.h"
#include "commands/work_requests.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::commands::translation {

// Pairs one queue-time write handles at most.
inline constexpr size_t kQueueTimePairs = 32;

// The new times of the listed works (in list order) and the work to focus.
struct ReorderPlan {
  std::vector<RequestPair> pairs;
  std::optional<int64_t> new_head;
  friend bool operator==(const ReorderPlan&, const ReorderPlan&) = default;
};

// The plan for `work_ids` (checked ids) with the focus item `focus` (0:
// none) joined into the queue order.
Result<ReorderPlan, storage::StorageError> reorder_plan(sqlite3* db,
                                                        std::span<const int64_t> work_ids,
                                                        int64_t focus);

// reorder_plan as a blocking task on a read lease labelled
// "corvale::commands::translation::reorder_queue_db".
asio::awaitable<Result<ReorderPlan, storage::StorageError>> reorder_queue_db(
    storage::Storage storage, std::vector<int64_t> work_ids, int64_t focus);

// The update of one pair: ?1 the work, ?2 its new time, at most 500 rows.
std::string queue_times_sql();

// Write body: per pair, unless `limit` has passed on `clock` since it began
// (then `more`), the work's explicit, unfinished audio and video items not
// yet at the new time take it; a statement changing 500 sets `more`.
// `finished` counts the leading pairs that are fully written, so a rerun
// starts after them.
Result<SliceWrite, storage::StorageError> write_queue_times(sqlite3* db,
                                                            std::span<const RequestPair> pairs,
                                                            const Clock& clock,
                                                            std::chrono::nanoseconds limit);

// The command body: "INVALID_WORKS" for a bad list before any read; no pair
// writes and wakes nothing; a focus failure is the answer after the times
// are stored (no flag, no wake).
asio::awaitable<Result<void, CommandError>> reorder_subtitle_queue(DesktopState state,
                                                                   std::vector<int64_t> work_ids,
                                                                   SubtitleSteps steps);

}  // namespace corvale::commands::translation
