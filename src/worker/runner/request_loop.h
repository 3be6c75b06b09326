// The shape every request loop of a worker shares: read one request, handle
// it to completion, write exactly one reply, read the next.
//
//   read(in)      the role's request reader (channel.h): a request,
//                 std::nullopt at a clean end of input, or a WorkerError
//   handle(req)   a LoopStep: Reply with the compact body to send, Stop (end
//                 with success, nothing written), or Fail (end with the
//                 error, nothing written)
//
// The loop ends with success at the end of input between frames or on Stop,
// and with the reader's, the handler's or the frame writer's error
// otherwise. A request that could not be read gets no reply.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/result.h"
#include "worker/protocol/frame.h"
#include "worker/protocol/pipe_end.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

namespace loop_step {
struct Reply {
  std::string body;
};
struct Stop {};
struct Fail {
  WorkerError error;
};
}  // namespace loop_step
using LoopStep = std::variant<loop_step::Reply, loop_step::Stop, loop_step::Fail>;

template <class Read, class Handle>
asio::awaitable<Result<void, WorkerError>> run_request_loop(StandardStreams& channel, Read read,
                                                            Handle& handle) {
  for (;;) {
    auto request = co_await read(channel.in);
    if (!request) co_return Err{std::move(request).error()};
    if (!*request) co_return Result<void, WorkerError>{};
    LoopStep step = handle(**request);
    if (std::holds_alternative<loop_step::Stop>(step)) co_return Result<void, WorkerError>{};
    if (auto* fail = std::get_if<loop_step::Fail>(&step)) co_return Err{std::move(fail->error)};
    auto written =
        co_await write_frame_body(channel.out, std::move(std::get<loop_step::Reply>(step).body));
    if (!written) co_return Err{std::move(written).error()};
  }
}

// Ends the process at once with exit code 1 and no reply: the crash request
// of a worker in test mode.
[[noreturn]] void crash_for_test();

}  // namespace corvale::worker
