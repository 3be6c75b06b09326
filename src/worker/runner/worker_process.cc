/*
 * Turns the entry's flags and arguments into one running loop and brings its result back to a
 * synchronous caller. The frame channel is opened first, then standard output is redirected, and
 * only then is the loop spawned on the io_context. io.run() blocks until the work is done, which
 * lets the coroutine use the caller's locals by reference.
 */
#include "worker/runner/worker_process.h"

#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <system_error>
#include <utility>

#include "worker/protocol/pipe_end.h"
#include "worker/runner/preview_loop.h"
#include "worker/runner/tagging_loop.h"
#include "worker/runner/translation_loop.h"

namespace corvale::worker {
namespace {

// From here on only the frame writer's duplicate reaches the parent's pipe.
Result<void, WorkerError> point_stdout_at_stderr() {
  // Both buffers are emptied before the switch; text still held in them would otherwise come out
  // later on standard error.
  std::cout.flush();
  std::fflush(stdout);
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
    return Err{pipe_error(io_error(std::error_code(errno, std::generic_category())))};
  return {};
}

// `channel` and `setup` are references held across suspensions, so both must live until the loop
// ends.
asio::awaitable<Result<void, WorkerError>> run_chosen_loop(StandardStreams& channel,
                                                           entry::WorkerLoop loop,
                                                           const WorkerSetup& setup) {
  switch (loop) {
    case entry::WorkerLoop::Translation:
      co_return co_await run_translation_loop(channel, setup.engines, setup.test_mode,
                                              *setup.clock);
    case entry::WorkerLoop::Semantic:
      co_return co_await setup.engines.run_semantic_worker(channel, setup.test_mode);
    case entry::WorkerLoop::Preview: co_return co_await run_preview_loop(channel, setup.engines);
    case entry::WorkerLoop::Media:
      co_return co_await setup.engines.run_media_worker(channel, setup.test_mode);
    // Image tagging is the default: it leaves the switch and shares the return below.
    case entry::WorkerLoop::ImageTagging: break;
  }
  co_return co_await run_tagging_loop(channel, setup.engines, setup.test_mode);
}

}  // namespace

Result<void, WorkerError> run_worker_process(asio::io_context& io, const entry::WorkerFlags& flags,
                                             std::span<const std::string_view> args,
                                             const WorkerSetup& setup) {
  const entry::WorkerLoop loop = entry::worker_loop(flags, args);
  StandardStreams channel = TRY(open_standard_streams(io.get_executor()));
  // Must follow open_standard_streams: duplicates taken after the switch would lead to standard
  // error, and no frame would reach the parent.
  TRY(point_stdout_at_stderr());

  // Stays empty until the loop returns, which tells a finished loop from one that threw or never
  // completed.
  std::optional<Result<void, WorkerError>> outcome;
  std::exception_ptr escaped;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // The completion handler gets a null pointer on success, otherwise the exception; it is
        // stored here so that it can be rethrown outside the coroutine.
        outcome.emplace(co_await run_chosen_loop(channel, loop, setup));
      },
      [&](std::exception_ptr e) { escaped = e; });
  io.run();
  // Tested before `outcome`, which an exception also leaves empty; in the other order the
  // exception would be reported as an unfinished loop.
  if (escaped) std::rethrow_exception(escaped);
  if (!outcome) return Err{protocol_error("worker loop did not finish")};
  return std::move(*outcome);
}

entry::WorkerProcess worker_process(WorkerSetup setup) {
  // The closure owns the setup, engines included, so they last as long as the returned callable.
  return [setup = std::move(setup)](
             asio::io_context& io, const entry::WorkerFlags& flags,
             std::span<const std::string_view> args) -> Result<void, std::string> {
    auto done = run_worker_process(io, flags, args, setup);
    if (!done) return Err{to_string(done.error())};
    return {};
  };
}

}  // namespace corvale::worker
