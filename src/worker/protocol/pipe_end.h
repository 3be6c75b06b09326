// The pipe ends of the worker channel on Linux: asynchronous stream
// descriptors of the runtime over the parent's ends of a child's standard
// input and output, or over a worker's own standard streams.
//
// Writing to a pipe whose reader has gone raises SIGPIPE, which would end
// the process. ignore_broken_pipe_signal() is called once at process entry
// (every role), so such a write fails with EPIPE and reaches the writer as
// the Pipe kind of WorkerError. Children started through base/child_process
// get the default signal dispositions back.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/any_io_executor.hpp>

#include <utility>

#include "base/child_process.h"
#include "base/result.h"
#include "worker/protocol/frame.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

// Sets SIGPIPE to be ignored in this process.
void ignore_broken_pipe_signal();

// Takes ownership of `fd` (a pipe end) as a stream on `executor`.
Result<PipeStream, WorkerError> open_pipe_end(const asio::any_io_executor& executor, UniqueFd fd);

// The worker's channel: its standard input (read) and standard output
// (written), as close-on-exec duplicates, so that descriptors 0 and 1 stay
// open however the streams end.
struct StandardStreams {
  PipeStream in;
  PipeStream out;
};
Result<StandardStreams, WorkerError> open_standard_streams(const asio::any_io_executor& executor);

}  // namespace corvale::worker
