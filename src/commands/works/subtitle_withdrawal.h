// Withdrawing the subtitle requests of works about to be hidden.
//
// Hiding a work first withdraws the subtitle requests of its media through
// the subtitle queue's own withdrawal (cancel_subtitle_requests with a scope
// of those works only), so that their queued jobs are cancelled and no
// translation or speech-recognition work starts for them while the hiding
// runs.
//
//   auto cancel = subtitle_withdrawal(translation::standard_subtitle_steps());
//   auto call = cancel(state, {12, 40});
//   CO_TRY(co_await std::move(call));   // the STORAGE_ERROR of a failed write
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/subtitle_steps.h"

namespace corvale::commands {

// Withdraws the requests of every media item of `work_ids` (checked ids);
// nothing or the command error.
using CancelSubtitleRequests = std::function<asio::awaitable<Result<void, CommandError>>(
    DesktopState state, std::vector<int64_t> work_ids)>;

// The subtitle queue's withdrawal of the works, with `steps`; an empty list
// changes nothing.
CancelSubtitleRequests subtitle_withdrawal(translation::SubtitleSteps steps);

}  // namespace corvale::commands
