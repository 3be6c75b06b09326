// The two passes that steer background subtitle work: make one track the
// focus at once (prioritize_translation) and pause or resume the queue
// (set_subtitles_paused).
//
// Their follow-ups (job syncs, audio enqueue, pause store) wait for the
// catalogue writer, so they run as blocking tasks.
//
//   TRY(co_await prioritize_translation(storage, media_id, steps));
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "storage/storage.h"
#include "translation/requests/request_steps.h"

namespace corvale::translation::requests {

inline constexpr std::string_view kInvalidMedia = "INVALID_MEDIA";

// The Refusal "INVALID_MEDIA" below 1; else lifts the pause, gives the
// budget focus the id, makes it the focus row (none for an image or a
// missing id), syncs the translate jobs (failure dropped), prioritises its
// translate jobs (failure answered), enqueues audio jobs under a loaded
// digest (failure dropped), then flags the queue changed and wakes the
// translation runner.
asio::awaitable<Result<void, RequestError>> prioritize_translation(storage::Storage storage,
                                                                   int64_t media_id,
                                                                   RequestSteps steps);

// Stores the pause; resuming also enqueues audio jobs under a loaded digest
// (failure dropped), flags the queue changed and wakes the translation
// runner.
asio::awaitable<Result<void, RequestError>> set_subtitles_paused(storage::Storage storage,
                                                                 bool paused, RequestSteps steps);

}  // namespace corvale::translation::requests
