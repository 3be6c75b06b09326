// Runs a worker program as a supervisor would: requests written as frames
// to its standard input (then closed), its standard output split back into
// frame bodies, its standard error kept as text.
//
//   WorkerRun run = run_worker(WORKER_DRIVER_PATH, {"--worker"}, frame("\"Ping\""));
//   EXPECT_EQ(run.replies, std::vector<std::string>{"\"Pong\""});
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/child_process.h"
#include "worker/protocol/pipe_fixture.h"

namespace corvale::worker {

struct WorkerRun {
  ExitStatus status;
  std::vector<std::string> replies;  // frame bodies in order
  std::string trailing;              // bytes after the last whole frame
  std::string err;                   // standard error
};

inline std::vector<std::string> split_frames(std::string_view out, std::string& trailing) {
  std::vector<std::string> bodies;
  while (out.size() >= 4) {
    const uint32_t n = (static_cast<uint32_t>(static_cast<uint8_t>(out[0])) << 24) |
                       (static_cast<uint32_t>(static_cast<uint8_t>(out[1])) << 16) |
                       (static_cast<uint32_t>(static_cast<uint8_t>(out[2])) << 8) |
                       static_cast<uint32_t>(static_cast<uint8_t>(out[3]));
    if (out.size() - 4 < n) break;
    bodies.emplace_back(out.substr(4, n));
    out.remove_prefix(4 + n);
  }
  trailing = std::string(out);
  return bodies;
}

inline WorkerRun run_worker(const std::string& program, std::vector<std::string> args,
                            std::string input) {
  std::signal(SIGPIPE, SIG_IGN);  // the worker may stop reading before the input ends
  SpawnSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.in = spec.out = spec.err = Stdio::Pipe;
  Child child = MUST(Child::spawn(spec));
  std::thread writer([fd = child.stdin_fd().release(), input = std::move(input)] {
    size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  std::string out, err;
  pollfd fds[2] = {{child.stdout_fd().get(), POLLIN, 0}, {child.stderr_fd().get(), POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  writer.join();
  WorkerRun run;
  run.status = MUST(child.wait());
  run.replies = split_frames(out, run.trailing);
  run.err = std::move(err);
  return run;
}

// A run that ended with exit code `code`.
inline ExitStatus exit_code(int code) { return ExitStatus{.exited = true, .code = code}; }

}  // namespace corvale::worker
