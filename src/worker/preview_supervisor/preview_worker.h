// One preview worker process and one request on it.
//
// spawn_preview_worker(executable): starts `executable --preview-worker`
// (the running program's own executable, /proc/self/exe, when empty) through
// the worker child layer: standard input and output close-on-exec pipes,
// standard error inherited, niceness 10, a process group of its own, killed
// with its group when the handle goes. A new worker gets no handshake: the
// request is its first message. Errors are Start failures with a text: the
// system's reason when the executable path cannot be read or the process
// cannot start, "preview stdin" / "preview stdout" when a pipe is missing.
//
// exchange_preview_frames(worker, request): writes the request as one frame
// of compact JSON and reads one reply frame. Errors (WorkerError):
//   body over 1 MiB                 Protocol "outgoing frame too large"
//   write failure                   Pipe
//   end of output before any byte   Exited "preview pipe closed"
//   end inside the frame            Pipe "early eof"
//   length 0 or over 1,048,576      Protocol "invalid frame length"
//   a body that is no reply         Json
//
// run_on_slot(slot, request, options): the caller holds the slot's lock.
//   1. A worker still `busy` (its request was abandoned mid-exchange) is
//      killed with its group, reaped and discarded.
//   2. An empty slot gets a new worker; a start failure returns it (Start)
//      and leaves the slot empty.
//   3. `busy` is set and the exchange runs within options.limits.exchange.
//   4. A reply clears `busy` and keeps the worker: Thumbnail and Waveform
//      are returned, Failed becomes Refused with its message, unchanged.
//   5. A channel failure or the time limit kills, reaps and removes the
//      worker and returns Lost with describe_preview_failure (or
//      describe_preview_timeout): shown "PREVIEW_FAILED: " + that text.
// When the caller abandons the call (Asio cancellation) during the
// exchange, the worker stays in the slot with `busy` set and the call ends
// with asio::system_error (operation_aborted).
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"
#include "worker/preview_supervisor/preview_failure.h"
#include "worker/preview_supervisor/preview_pool.h"
#include "worker/protocol/preview_messages.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

inline constexpr std::string_view kPreviewPipeClosed = "preview pipe closed";
asio::awaitable<Result<PreviewWorker, PreviewFailure>> spawn_preview_worker(std::string executable);

asio::awaitable<Result<PreviewResponse, WorkerError>> exchange_preview_frames(
    PreviewWorker& worker, const PreviewRequest& request);

asio::awaitable<Result<PreviewResponse, PreviewFailure>> run_on_slot(
    SlotLock& slot, const PreviewRequest& request, const PreviewPoolOptions& options);

// The text after "PREVIEW_FAILED: " for a channel failure: the kind of the
// error and its text, for example "Exited (worker process exited: preview
// pipe closed)".
std::string describe_preview_failure(const WorkerError& error);
// The same for the time limit: "TimedOut (no reply within 300s)".
std::string describe_preview_timeout(std::chrono::nanoseconds limit);

}  // namespace corvale::worker
