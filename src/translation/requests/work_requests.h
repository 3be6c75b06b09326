// Requesting subtitles for a list of works: the request time of each work
// (its place in the queue), the write body of one slice of works, and the
// withdrawal of every other request that a request of only these works
// makes.
//
// Placement. At the back (the default) the works queue after every explicit
// request, in list order and not before now; a work that already waits with
// an explicit, unfinished request keeps its earliest time, and its
// unrequested items (or those waiting in the library-wide request) join it.
// At the front the works take the times just below 0 and below every
// explicit request, in list order, and all their items move there (the
// focus stays the focus). No new time ever equals the bulk stamp.
//
//   RequestTimes times = TRY(work_request_times(db, ids, now_ms, /*front=*/false));
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "translation/requests/request_model.h"

struct sqlite3;

namespace corvale::translation::requests {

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

}  // namespace corvale::translation::requests
