// Reordering the subtitle queue (the plan is reorder_queue.h): the works the
// user dragged into a new order exchange the request times they already
// hold, written in slices; when the work at the head of the queue was moved
// back, the work now listed first becomes the focus, unless playback holds
// the foreground.
//
//   TRY(co_await reorder_subtitle_queue(storage, {7, 3, 9}, steps));
#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "translation/requests/request_steps.h"

namespace corvale::translation::requests {

// Pairs one queue-time write handles at most.
inline constexpr size_t kQueueTimePairs = 32;

// The Refusal "INVALID_WORKS" for a bad list before any read; no pair
// writes and wakes nothing; a focus failure is the answer after the times
// are stored (no flag, no wake).
asio::awaitable<Result<void, RequestError>> reorder_subtitle_queue(storage::Storage storage,
                                                                   std::vector<int64_t> work_ids,
                                                                   RequestSteps steps);

}  // namespace corvale::translation::requests
