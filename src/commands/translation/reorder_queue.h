// Reordering the subtitle queue (command reorder_subtitle_queue): the works
// the user dragged into a new order exchange the request times they already
// hold, so every request that is not listed keeps its place and the
// library-wide rest stays behind.
//
// A listed work's place is the oldest time among its explicitly requested,
// waiting tracks; a work without one takes no part. Those times, sorted, are
// made strictly increasing and unequal to the bulk stamp and handed out in
// the listed order; every explicit, unfinished audio or video item of a work
// then takes its work's time. When the work at the head of the queue was
// moved back, the work now listed first becomes the focus, unless playback
// holds the foreground.
//
//   TRY(co_await reorder_subtitle_queue(state, {7, 3, 9}, steps));
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/subtitle_steps.h"
#include "commands/work_requests.h"
#include "translation/requests/reorder_queue.h"

namespace corvale::commands::translation {

// Pairs one queue-time write handles at most.
inline constexpr size_t kQueueTimePairs = 32;

// The command body: "INVALID_WORKS" for a bad list before any read; no pair
// writes and wakes nothing; a focus failure is the answer after the times
// are stored (no flag, no wake).
asio::awaitable<Result<void, CommandError>> reorder_subtitle_queue(DesktopState state,
                                                                   std::vector<int64_t> work_ids,
                                                                   SubtitleSteps steps);

}  // namespace corvale::commands::translation
