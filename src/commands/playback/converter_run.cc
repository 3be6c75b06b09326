/*
 * Builds ffmpeg's argument list, starts the process and waits in a coroutine for its exit or the
 * deadline. Each round of the wait checks for an exit, then for the deadline, and then sleeps
 * until the process descriptor or a timer wakes it. Both outcomes pass through finish, which reaps
 * the child; a cancellation seen after a sleep returns without reaping and leaves that to the
 * Child's owner.
 */
#include "commands/playback/converter_run.h"

#include <fcntl.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <optional>
#include <utility>

#include "tools/native_tools.h"

namespace corvale::commands::playback {

std::vector<std::string> converter_arguments(const std::filesystem::path& source,
                                             const std::filesystem::path& output) {
  // Order matters to ffmpeg: options after the input and before the final path apply to the
  // output. The "?" in "0:a:0?" lets a video without sound convert. The scale box never exceeds
  // the source: 640x480 stays as it is, while 1080x1920 gets the box 1080x720, fits as 405x720 and
  // comes out 404 wide.
  return {"-nostdin",
          "-v",
          "error",
          "-y",
          "-threads",
          "2",
          "-i",
          tools::tool_file_url(source.native()),
          "-map",
          "0:v:0",
          "-map",
          "0:a:0?",
          "-vf",
          "scale=w='min(1280,iw)':h='min(720,ih)':force_original_aspect_ratio=decrease:"
          "force_divisible_by=2",
          "-c:v",
          kConverterVideoEncoder,
          "-b:v",
          "2500k",
          "-pix_fmt",
          "yuv420p",
          "-c:a",
          "aac",
          "-b:a",
          "128k",
          "-movflags",
          "+faststart",
          "-fs",
          "4294967296",
          tools::tool_file_url(output.native())};
}

Result<Child, PlaybackError> start_converter(const std::string& program,
                                             const std::vector<std::string>& args) {
  SpawnSpec spec;
  spec.program = program;
  spec.args = args;
  spec.in = Stdio::Null;
  spec.out = Stdio::Null;
  spec.err = Stdio::Null;
  // With its own group, a kill also reaches processes the converter started, but not this program.
  spec.new_process_group = true;
  auto child = Child::spawn(spec);
  if (!child.ok())
    return Err{PlaybackStepFailed{ForeignStep::ConverterProcess, std::move(child).error().message}};
  return std::move(child).value();
}

namespace {

// Kills the group (when `kill`), reaps the process and reports its end.
Result<ConverterEnd, PlaybackError> finish(Child& child, bool kill) {
  if (kill) child.kill();
  auto status = child.wait();
  if (!status.ok())
    return Err{
        PlaybackStepFailed{ForeignStep::ConverterProcess, std::move(status).error().message}};
  // The flag becomes timed_out, so a process that exits by itself just before the kill is still
  // reported as timed out.
  return ConverterEnd{kill, *status};
}

}  // namespace

asio::awaitable<Result<ConverterEnd, PlaybackError>> await_converter(Child& child,
                                                                     ConverterTimes times) {
  const std::shared_ptr<const Clock> clock = times.clock ? times.clock : system_clock();
  const Clock::Monotonic deadline = clock->monotonic() + times.deadline;
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  // A copy of the process descriptor, which becomes readable when the
  // process ends; without one the deadline's polls look for the end too.
  std::optional<asio::posix::stream_descriptor> ended;
  if (child.pidfd() >= 0) {
    // The stream_descriptor closes what it holds, so it gets a duplicate and the Child keeps its
    // own descriptor.
    const int fd = ::fcntl(child.pidfd(), F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) ended.emplace(executor, fd);
  }
  // A poll of zero or less would make the loop spin.
  const std::chrono::milliseconds poll = std::max(times.poll, std::chrono::milliseconds(1));
  for (;;) {
    // Checked before the deadline, so a process that has ended by then counts as exited, not timed
    // out.
    if (child.has_exited()) co_return finish(child, false);
    const Clock::Monotonic now = clock->monotonic();
    if (now >= deadline) co_return finish(child, true);
    // With a poll of 100 ms and 30 ms left, the sleep is 30 ms. The timer does not follow the
    // injected clock, so the loop must come back to read it.
    timer.expires_after(std::min<std::chrono::nanoseconds>(poll, deadline - now));
    if (ended) {
      auto group = asio::experimental::make_parallel_group(
          ended->async_wait(asio::posix::descriptor_base::wait_read,
                            asio::experimental::deferred),
          timer.async_wait(asio::experimental::deferred));
      auto either = group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
      // order[0] is the index of the operation that finished first, 0 being the descriptor. The
      // other one is cancelled, and both have completed by the time this resumes.
      auto [order, ended_error, timer_error] = co_await std::move(either);
      // A descriptor that cannot be waited on is left to the polls.
      if (order[0] == 0 && ended_error && ended_error != asio::error::operation_aborted) {
        ended.reset();
      }
    } else {
      // as_tuple returns the timer's error instead of throwing it, so an aborted sleep still
      // reaches the check below.
      auto nap = timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      co_await std::move(nap);
    }
    const auto cancelled = (co_await asio::this_coro::cancellation_state).cancelled();
    if (cancelled != asio::cancellation_type::none) {
      // The task was cancelled: the caller drops the child, which kills it.
      co_return Err{PlaybackFault::ConvertAbandoned};
    }
  }
}

}  // namespace corvale::commands::playback
