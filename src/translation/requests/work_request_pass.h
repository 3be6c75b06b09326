// Requesting subtitles for a list of works: every audio and video item of
// each listed work is requested with one time per work, which fixes the
// work's place in the queue (the placement is work_requests.h); then the job
// stages follow and the runners are woken.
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
//   auto changed = co_await request_works(storage, {3, 9}, /*front=*/true, /*only=*/false, steps);
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "translation/requests/request_steps.h"

namespace corvale::translation::requests {

// The whole request of works. Gives the rows the per-work writes changed
// (withdrawals not counted), the Refusal "INVALID_WORKS" for a bad list, or
// the storage error of a failed read or write (earlier writes stay, and
// nothing is synced, focused, enqueued or woken). Job-sync and enqueue
// failures are dropped; a front request without a foreground hold focuses
// the first listed work, and that step's error is the answer.
asio::awaitable<Result<uint64_t, RequestError>> request_works(storage::Storage storage,
                                                              std::vector<int64_t> work_ids,
                                                              bool front, bool only,
                                                              RequestSteps steps);

}  // namespace corvale::translation::requests
