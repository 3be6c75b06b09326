// The requests of the preview pool.
//
// request_preview(pool, request):
//   1. takes an admission permit without waiting; none free: Busy;
//   2. waits for a queue permit (first come, first served);
//   3. locks the first free slot in order, trying each without waiting and
//      yielding to the runtime between rounds (the queue permit stays held);
//   4. run_on_slot (preview_worker.h);
//   5. unlocks the slot, gives back the queue permit;
//   6. raises `generation` and starts schedule_idle_stop with the new value;
//   7. gives back the admission permit and returns the result of step 4.
// The reply is a Thumbnail or Waveform variant (Failed is already the error,
// Refused); callers check that it is the one they asked for. The errors are
// PreviewFailure's cases (preview_failure.h).
//
// request_interactive_preview(pool, request, media_id): the interactive
// waveform path, the same steps with two more rules:
//   - precedence: it counts itself in `priority_waiting` while it waits for
//     its queue permit; a plain request that obtains a queue permit while
//     that count is above zero gives it back at once, yields and waits
//     again, so waiting interactive requests are served first;
//   - supersession: once it has locked a slot, a `media_id` other than
//     latest_waveform_media means a newer interactive request was made: it
//     releases the slot, the queue and the admission permits and fails with
//     Superseded without touching the worker or `generation`.
//
// Locks and permits are taken in the order admission, queue, slot, and go
// back in the reverse order, also when the caller abandons the request
// (Asio cancellation): then no generation is raised and a worker cut off
// mid-exchange keeps `busy`.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "worker/preview_supervisor/preview_failure.h"
#include "worker/preview_supervisor/preview_pool.h"
#include "worker/protocol/preview_messages.h"

namespace corvale::worker {

asio::awaitable<Result<PreviewResponse, PreviewFailure>> request_preview(
    std::shared_ptr<PreviewPool> pool, PreviewRequest request);

asio::awaitable<Result<PreviewResponse, PreviewFailure>> request_interactive_preview(
    std::shared_ptr<PreviewPool> pool, PreviewRequest request, int64_t media_id);

}  // namespace corvale::worker
