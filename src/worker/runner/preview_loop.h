// The preview worker's loop (role "--preview-worker"), on the shape of
// request_loop.h. It holds no state and has no configuration or stop
// request: each Thumbnail or Waveform request is answered with what
// run_preview_request gives, unchanged, or with Failed whose message is the
// WorkerError's text cut to its first 1024 characters. The parent ends the
// worker by closing its standard input.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <cstddef>

#include "base/result.h"
#include "worker/protocol/pipe_end.h"
#include "worker/protocol/worker_error.h"
#include "worker/runner/engines.h"

namespace corvale::worker {

inline constexpr size_t kMaxPreviewFailureChars = 1024;

asio::awaitable<Result<void, WorkerError>> run_preview_loop(StandardStreams& channel,
                                                            const WorkerEngines& engines);

}  // namespace corvale::worker
