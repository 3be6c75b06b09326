// The two commands that steer background subtitle work: make one track the
// focus at once (prioritize_translation) and pause or resume the queue
// (set_subtitles_paused). Both answer null or an error text.
//
// Their follow-ups (job syncs, audio enqueue, pause store) wait for the
// catalogue writer, so they run as blocking tasks.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/subtitle_steps.h"

namespace corvale::commands::translation {

inline constexpr std::string_view kInvalidMedia = "INVALID_MEDIA";

// "INVALID_MEDIA" below 1; else lifts the pause, gives the budget focus the
// id, makes it the focus row (none for an image or a missing id), syncs the
// translate jobs (failure dropped), prioritises its translate jobs (failure
// answered), enqueues audio jobs under a loaded digest (failure dropped),
// then flags the queue changed and wakes the translation runner.
asio::awaitable<Result<void, CommandError>> prioritize_translation(DesktopState state,
                                                                   int64_t media_id,
                                                                   SubtitleSteps steps);

// Stores the pause; resuming also enqueues audio jobs under a loaded digest
// (failure dropped), flags the queue changed and wakes the translation
// runner.
asio::awaitable<Result<void, CommandError>> set_subtitles_paused(DesktopState state, bool paused,
                                                                 SubtitleSteps steps);

}  // namespace corvale::commands::translation
