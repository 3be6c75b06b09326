// Focusing the first suitable track of a work: the focus write of the queue
// module (translation/requests/focus_writes.h), then the steps that follow a
// new focus.
//
//   auto picked = co_await focus_first_track(state, work_id, steps);  // id, none or error text
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/subtitle_steps.h"
#include "translation/requests/focus_writes.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;

// requests::pick_focus_track in one 50 ms write; on a pick the budget focus takes it,
// the playback focus goes to 0 and its translate jobs are prioritised (that
// step's failure is dropped). Gives the id, none, or the storage error text.
asio::awaitable<Result<std::optional<int64_t>, CommandError>> focus_first_track(
    DesktopState state, int64_t work_id, SubtitleSteps steps);

}  // namespace corvale::commands::translation
