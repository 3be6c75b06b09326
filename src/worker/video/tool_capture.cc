#include "worker/video/tool_capture.h"

#include <poll.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "base/child_process.h"

namespace corvale::worker {
namespace {

// What the reader thread leaves behind.
struct Drained {
  std::atomic<bool> done{false};  // set last, after the fields below
  bool finished = false;          // false: the thread ended by an exception
  Result<std::string, IoError> bytes = std::string();
};

// Reads `fd` to its end or to kCaptureReadLimit bytes, retrying
// interrupted reads; gives up with what it has once `stop` is readable.
// The descriptor closes when the function returns.
Result<std::string, IoError> drain_child_stdout(UniqueFd fd, int stop) {
  std::string out;
  char buffer[65536];
  while (out.size() < kCaptureReadLimit) {
    pollfd p[2] = {{fd.get(), POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Err{io_error(std::error_code(errno, std::generic_category()))};
    }
    if (p[1].revents != 0) break;
    const size_t want = std::min(sizeof buffer, kCaptureReadLimit - out.size());
    const ssize_t n = ::read(fd.get(), buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{io_error(std::error_code(errno, std::generic_category()))};
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

WorkerError base_pipe_error(const Error& e) {
  return pipe_error(IoError{IoErrorKind::Other, {}, e.message});
}

// Starts a tool by argument vector in a process group of its own, standard
// input and error on /dev/null.
Result<Child, WorkerError> spawn_tool(std::string program, const std::vector<std::string>& args,
                                      Stdio out, std::optional<int> nice) {
  SpawnSpec spec;
  spec.program = std::move(program);
  spec.args = args;
  spec.in = Stdio::Null;
  spec.out = out;
  spec.err = Stdio::Null;
  spec.new_process_group = true;
  spec.nice = nice;
  auto spawned = Child::spawn(spec);
  if (!spawned.ok()) return Err{base_pipe_error(spawned.error())};
  return std::move(*spawned);
}

// Waits up to `limit` for the process behind `pidfd` to end or for the
// reader to finish (its end of `reader_done` closes); -1 skips the process.
void wait_a_little(int pidfd, int reader_done, std::chrono::milliseconds limit) {
  pollfd p[2] = {{reader_done, POLLIN, 0}, {pidfd, POLLIN, 0}};
  ::poll(p, pidfd >= 0 ? 2 : 1, static_cast<int>(limit.count()));
}

}  // namespace

Result<std::string, WorkerError> run_tool_capture(std::string program,
                                                  const std::vector<std::string>& args,
                                                  const CaptureOptions& options) {
  const std::shared_ptr<const Clock> clock = options.clock ? options.clock : system_clock();
  // Below normal priority; the tool's own children inherit it.
  auto spawned = spawn_tool(std::move(program), args, Stdio::Pipe, kToolNice);
  if (!spawned.ok()) return Err{spawned.error()};
  Child child = std::move(*spawned);

  auto stop_pipe = make_pipe();
  if (!stop_pipe.ok()) return Err{base_pipe_error(stop_pipe.error())};
  auto& [stop_read, stop_write] = *stop_pipe;
  auto done_pipe = make_pipe();
  if (!done_pipe.ok()) return Err{base_pipe_error(done_pipe.error())};
  auto& [done_read, done_write] = *done_pipe;
  Drained drained;
  std::thread reader([&drained, fd = std::move(child.stdout_fd()), stop = stop_read.get(),
                      done = std::move(done_write)]() mutable {
    try {
      drained.bytes = drain_child_stdout(std::move(fd), stop);
      drained.finished = true;
    } catch (...) {
    }
    drained.done = true;
    done.reset();
  });
  struct Joiner {
    std::thread& t;
    UniqueFd& stop;
    ~Joiner() {
      stop.reset();  // wakes the reader
      if (t.joinable()) t.join();
    }
  } joiner{reader, stop_write};

  // The tool has ended when it has exited and the reader has seen the end
  // of its output (a child of the tool may still hold the pipe open).
  const Clock::Monotonic deadline = clock->monotonic() + options.deadline;
  std::optional<ExitStatus> status;
  const pid_t group = child.pid();
  for (;;) {
    if (!status) {
      auto checked = child.wait_for(std::chrono::milliseconds(0), *clock);
      if (!checked.ok()) return Err{base_pipe_error(checked.error())};
      status = *checked;
    }
    if (status && drained.done) break;
    if (clock->monotonic() > deadline) {
      if (status) {
        ::kill(-group, SIGKILL);  // what is left of the tool's group
      } else {
        child.kill();
        (void)child.wait();
      }
      stop_write.reset();
      reader.join();
      return Err{protocol_error(std::string(kToolTimeout))};
    }
    if (options.sleep) {
      options.sleep(options.poll);
    } else {
      wait_a_little(status ? -1 : child.pidfd(), done_read.get(), options.poll);
    }
  }
  reader.join();
  if (!drained.finished) return Err{protocol_error(std::string(kToolReply))};
  if (!drained.bytes.ok()) return Err{pipe_error(drained.bytes.error())};
  if (!status->success() || drained.bytes->size() > kCaptureCap) {
    return Err{protocol_error(std::string(kToolUnreadable))};
  }
  return std::move(*drained.bytes);
}

Result<ExitStatus, WorkerError> run_tool_to_end(std::string program,
                                                const std::vector<std::string>& args,
                                                const CaptureOptions& options) {
  const std::shared_ptr<const Clock> clock = options.clock ? options.clock : system_clock();
  auto spawned = spawn_tool(std::move(program), args, Stdio::Null, std::nullopt);
  if (!spawned.ok()) return Err{spawned.error()};
  Child child = std::move(*spawned);
  const Clock::Monotonic deadline = clock->monotonic() + options.deadline;
  for (;;) {
    auto checked = child.wait_for(std::chrono::milliseconds(0), *clock);
    if (!checked.ok()) return Err{base_pipe_error(checked.error())};
    if (*checked) return **checked;
    if (clock->monotonic() > deadline) {
      child.kill();
      (void)child.wait();
      return Err{protocol_error(std::string(kToolTimeout))};
    }
    if (options.sleep) {
      options.sleep(options.poll);
    } else {
      pollfd p{child.pidfd(), POLLIN, 0};
      ::poll(&p, child.pidfd() >= 0 ? 1 : 0, static_cast<int>(options.poll.count()));
    }
  }
}

}  // namespace corvale::worker
