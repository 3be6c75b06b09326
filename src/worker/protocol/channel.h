// The parent's end of the worker channels: one request written, then the one
// reply that belongs to it read, on the pipes of the worker process. Each is
// the frame codec (frame.h) for one message type; the pipe ends are borrowed
// exclusively for the call.
//
// read_worker_response(stdout): the image-tagging worker's next reply,
// std::nullopt when its output ended between frames, or a WorkerError.
//
// The request writers of the image-tagging, semantic and translation
// workers and the semantic reply reader are the same codec over their own
// message sets, added beside their records.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <optional>

#include "base/result.h"
#include "records/worker_response.h"
#include "worker/protocol/frame.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

asio::awaitable<Result<std::optional<records::WorkerResponse>, WorkerError>> read_worker_response(
    PipeStream& worker_stdout);

}  // namespace corvale::worker
