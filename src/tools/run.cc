#include "tools/run.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvale::tools {
namespace {

// One captured stream: its pipe, where its bytes go and how many may.
struct Capture {
  UniqueFd* fd;
  std::string* into;
  bool* truncated;
  std::error_code* read_error;
  size_t room;
  bool close_at_cap;
  bool open = true;

  void close() {
    open = false;
    fd->reset();
  }
};

// Reads what the pipe holds now (a bounded number of chunks, so that the
// clock is looked at again while a program writes without pause). Closes
// the capture at end of file, on a read error, and at the cap when asked.
void read_available(Capture& c) {
  char buf[65536];
  for (int chunk = 0; chunk < 16; ++chunk) {
    ssize_t n = ::read(c.fd->get(), buf, sizeof buf);
    if (n > 0) {
      const size_t got = static_cast<size_t>(n);
      const size_t kept = std::min(got, c.room);
      c.into->append(buf, kept);
      c.room -= kept;
      if (kept < got) {
        *c.truncated = true;
        if (c.close_at_cap) return c.close();
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && !*c.read_error) *c.read_error = std::error_code(errno, std::generic_category());
    return c.close();  // end of file, or a pipe that cannot be read any more
  }
}

}  // namespace

Result<RunResult, Error> run_to_end(const RunSpec& spec) {
  const std::shared_ptr<const Clock> clock = spec.times.clock ? spec.times.clock : system_clock();
  SpawnSpec s;
  s.program = spec.program;
  s.args = spec.args;
  s.cwd = spec.cwd;
  s.extra_env = spec.extra_env;
  s.in = Stdio::Null;
  s.out = spec.out == Output::Capture ? Stdio::Pipe : Stdio::Null;
  s.err = spec.err == Output::Capture ? Stdio::Pipe : Stdio::Null;
  s.new_process_group = true;
  s.nice = spec.nice;
  Child child = TRY(Child::spawn(s));
  const Clock::Monotonic deadline = clock->monotonic() + spec.times.deadline;

  RunResult run;
  Capture captures[2] = {
      {&child.stdout_fd(), &run.out, &run.out_truncated, &run.read_error, spec.max_capture_bytes,
       spec.close_at_cap},
      {&child.stderr_fd(), &run.err, &run.err_truncated, &run.read_error, spec.max_capture_bytes,
       spec.close_at_cap},
  };
  for (Capture& c : captures) {
    if (c.fd->valid())
      ::fcntl(c.fd->get(), F_SETFL, O_NONBLOCK);
    else
      c.open = false;
  }

  bool exited = false;
  for (;;) {
    if (!exited) exited = child.has_exited();
    if (exited && !captures[0].open && !captures[1].open) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock->monotonic());
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    for (Capture& c : captures)
      if (c.open) fds[n++] = {c.fd->get(), POLLIN, 0};
    const bool watch_exit = !exited && child.pidfd() >= 0;
    if (watch_exit) fds[n++] = {child.pidfd(), POLLIN, 0};
    int timeout = static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
    // Without a process descriptor the end is noticed by looking every poll.
    if (!exited && !watch_exit)
      timeout = std::min(timeout, static_cast<int>(spec.times.poll.count()));
    if (spec.times.sleep) timeout = 0;
    const int ready = ::poll(fds, n, timeout);
    if (ready < 0 && errno != EINTR)
      return Err{Error{std::string("poll: ") + std::strerror(errno)}};
    if (ready == 0 && spec.times.sleep) spec.times.sleep(spec.times.poll);
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      for (Capture& c : captures)
        if (c.open && fds[i].fd == c.fd->get()) read_available(c);
    }
  }

  // The leader is not reaped yet, so its group id still names this group.
  if (run.timed_out) child.kill();
  run.status = TRY(child.wait());
  return run;
}

}  // namespace corvale::tools
