/*
 * Wraps descriptors as asio streams for the frame codec. The standard streams are built on
 * duplicates, so closing them leaves descriptors 0 and 1 open.
 */
#include "worker/protocol/pipe_end.h"

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <system_error>

namespace corvale::worker {

// Process-wide: a write to a pipe without a reader then fails with EPIPE instead of ending the
// process.
void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

Result<PipeStream, WorkerError> open_pipe_end(const asio::any_io_executor& executor, UniqueFd fd) {
  PipeStream stream(executor);
  std::error_code ec;
  stream.assign(fd.get(), ec);
  if (ec) return Err{pipe_error(io_error(ec))};
  // Given up only once the stream has taken the descriptor; on failure fd keeps it.
  fd.release();
  return stream;
}

namespace {

Result<UniqueFd, WorkerError> duplicate(int fd) {
  // The copy gets the lowest free number from 3 up, clear of the standard descriptors 0 to 2.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return Err{pipe_error(io_error(std::error_code(errno, std::generic_category())))};
  return UniqueFd(copy);
}

}  // namespace

Result<StandardStreams, WorkerError> open_standard_streams(const asio::any_io_executor& executor) {
  UniqueFd in_fd = TRY(duplicate(0));
  UniqueFd out_fd = TRY(duplicate(1));
  PipeStream in = TRY(open_pipe_end(executor, std::move(in_fd)));
  PipeStream out = TRY(open_pipe_end(executor, std::move(out_fd)));
  return StandardStreams{std::move(in), std::move(out)};
}

}  // namespace corvale::worker
