// Reordering the subtitle queue: the plan that hands the listed works the
// request times they already hold in their new order (and names the work to
// focus when the head of the queue moved back), and the write body that
// gives each work's explicit, unfinished items its new time.
//
// A listed work's place is the oldest time among its explicitly requested,
// waiting tracks; a work without one takes no part. Those times, sorted, are
// made strictly increasing and unequal to the bulk stamp and handed out in
// the listed order. When the work at the head of the queue was moved back,
// the work now listed first is the plan's new head.
//
//   ReorderPlan plan = TRY(reorder_plan(db, {7, 3, 9}, focus));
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
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "translation/requests/work_requests.h"

struct sqlite3;

namespace corvale::translation::requests {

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

}  // namespace corvale::translation::requests
