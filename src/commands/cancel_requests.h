// Withdrawing subtitle requests for the command families that run it
// besides cancel_prepare (hiding works, with the works it is about to
// hide): the queue module's pass (translation/requests/cancel_pass.h) over
// the state's catalogue, its failure as a command error.
//
//   uint64_t withdrawn = TRY(co_await cancel_subtitle_requests(state, scope, steps));
//
// Errors: "INVALID_WORKS" for a bad work list; "STORAGE_ERROR: ..." for a
// failed read or pass.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/subtitle_steps.h"
#include "translation/requests/subtitle_scope.h"

namespace corvale::commands::translation {

asio::awaitable<Result<uint64_t, CommandError>> cancel_subtitle_requests(
    DesktopState state, requests::PrepareScope scope, SubtitleSteps steps);

}  // namespace corvale::commands::translation
