// Placing subtitle requests for the command families that run it besides
// prepare_subtitles (the subtitle-pack import, for one media item): the
// queue module's pass (translation/requests/request_pass.h) over the
// state's catalogue, its failure as a command error.
//
//   uint64_t changed = TRY(co_await request_subtitles(state, scope, steps));
//
// Errors: "INVALID_WORKS" for a bad work list; "STORAGE_ERROR: ..." for a
// failed read or write.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/subtitle_steps.h"
#include "translation/requests/subtitle_scope.h"

namespace corvale::commands::translation {

asio::awaitable<Result<uint64_t, CommandError>> request_subtitles(DesktopState state,
                                                                  requests::PrepareScope scope,
                                                                  SubtitleSteps steps);

}  // namespace corvale::commands::translation
