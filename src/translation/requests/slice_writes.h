// Writing (work, time) pairs in short slices: the write loop that placing
// the requests of works and reordering the queue share.
//
//   auto written = co_await write_pair_slices(storage, pairs, kRequestSlicePairs, steps, body);
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "translation/requests/request_steps.h"
#include "translation/requests/work_requests.h"

struct sqlite3;

namespace corvale::translation::requests {

// One write of a slice of pairs, as write_request_slice and
// write_queue_times are.
using SliceBody = std::function<Result<SliceWrite, storage::StorageError>(
    sqlite3* db, std::span<const RequestPair> slice, const Clock& clock,
    std::chrono::nanoseconds limit)>;

// Writes `pairs` in slices of `slice_size` with `body`, each write one
// 50 ms transaction timed for the steps' observer and handed the steps'
// request_write_limit; a slice runs again, from its first pair not
// finished, while a write gives `more`. Gives the rows changed, or the
// storage error of a failed write (earlier writes stay).
asio::awaitable<Result<uint64_t, RequestError>> write_pair_slices(const storage::Storage& storage,
                                                                  std::vector<RequestPair> pairs,
                                                                  size_t slice_size,
                                                                  const RequestSteps& steps,
                                                                  SliceBody body);

}  // namespace corvale::translation::requests
