// Focusing the first suitable track of a work: the focus write
// (focus_writes.h), then the steps that follow a new focus.
//
//   auto picked = co_await focus_first_track(storage, work_id, steps);  // id, none or error
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "storage/storage.h"
#include "translation/requests/request_steps.h"

namespace corvale::translation::requests {

// pick_focus_track in one 50 ms write; on a pick the budget focus takes it,
// the playback focus goes to 0 and its translate jobs are prioritised (that
// step's failure is dropped). Gives the id, none, or the storage error.
asio::awaitable<Result<std::optional<int64_t>, RequestError>> focus_first_track(
    storage::Storage storage, int64_t work_id, RequestSteps steps);

}  // namespace corvale::translation::requests
