// The worker child layer: a worker process of the program's own executable,
// started with a fixed argument vector, serving its parent over two pipes.
//
//   - standard input and output are close-on-exec pipes whose parent ends
//     are asynchronous streams of the caller's executor; standard error is
//     inherited, or, when the spawn asks for it, a third close-on-exec pipe
//     whose parent end the caller takes out (`take_error_output`) and must
//     keep reading; every
//     other descriptor is closed in the child;
//   - the child leads a process group of its own, so that ending it also
//     ends whatever it started;
//   - the child gets SIGKILL when its starting thread ends
//     (PR_SET_PDEATHSIG). Every worker is therefore started on one
//     process-wide spawner thread that lives until the process ends, never
//     on a runtime thread that may come and go;
//   - "below normal" priority is niceness 10, "idle" priority niceness 19;
//   - destroying the handle closes both pipes, kills the group with SIGKILL
//     and reaps the child.
//
//   WorkerChild child = TRY(WorkerChild::start(executor, {exe, {"--worker"}, false}));
//   co_await write_frame_body(child.input(), body);
//   if (child.has_exited()) ...
#pragma once  // Map: docs/architecture.md#worker

#include <sys/types.h>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "base/child_process.h"
#include "base/result.h"
#include "worker/protocol/frame.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

// What to start: the executable, the arguments after argv[0], and whether
// to run it at below-normal or idle priority (idle wins when both are set).
struct WorkerSpawn {
  std::string exe;
  std::vector<std::string> args;
  bool below_normal = false;
  bool idle = false;
  // Pipe the worker's standard error to the parent instead of inheriting it.
  bool pipe_error_output = false;
};

// The niceness of a worker started at below-normal priority.
inline constexpr int kBelowNormalNice = 10;
// The niceness of a worker started at idle priority.
inline constexpr int kIdleNice = 19;

class WorkerChild {
 public:
  // Starts the process on the spawner thread and waits for the start. A
  // failure to start is the Pipe kind of WorkerError naming the program.
  static Result<WorkerChild, WorkerError> start(const asio::any_io_executor& executor,
                                                const WorkerSpawn& spawn);

  WorkerChild(WorkerChild&&) noexcept = default;
  WorkerChild& operator=(WorkerChild&&) noexcept = default;
  // Closes the pipes, kills the process group and reaps the child.
  ~WorkerChild() = default;

  // The worker's standard input (written by the parent) and output (read).
  PipeStream& input() { return input_; }
  PipeStream& output() { return output_; }
  pid_t pid() const { return child_.pid(); }
  bool below_normal() const { return below_normal_; }
  // True once the process has ended; never waits and never reaps.
  bool has_exited() const { return child_.has_exited(); }
  // The parent's end of the worker's standard error (close-on-exec), when it
  // was piped and not yet taken, else an invalid descriptor; the caller owns
  // it from then on (open_pipe_end makes it a stream).
  UniqueFd take_error_output() { return std::move(error_); }
  // Sends SIGKILL to the process group; the handle still reaps the child.
  void kill() { child_.kill(); }
  // Closes the worker's standard input now (it sees the end of its input).
  void close_input() {
    std::error_code ignored;
    input_.close(ignored);
  }

 private:
  friend asio::awaitable<Result<WorkerChild, WorkerError>> start_worker_child(WorkerSpawn spawn);
  // Takes over a started child and wraps its pipe ends.
  static Result<WorkerChild, WorkerError> adopt(const asio::any_io_executor& executor, Child child,
                                                bool below_normal);
  WorkerChild(Child child, PipeStream input, PipeStream output, UniqueFd error,
              bool below_normal)
      : child_(std::move(child)),
        input_(std::move(input)),
        output_(std::move(output)),
        error_(std::move(error)),
        below_normal_(below_normal) {}

  // Declared first, destroyed last: the pipes close before the kill.
  Child child_;
  PipeStream input_;
  PipeStream output_;
  UniqueFd error_;
  bool below_normal_ = false;
};

// The same start awaited from a task: the caller's thread is not blocked
// while the spawner thread starts the process.
asio::awaitable<Result<WorkerChild, WorkerError>> start_worker_child(WorkerSpawn spawn);

// Returns once the process has ended: polls without reaping, so that the
// handle still reaps it. Cancelled with its `||` partner.
asio::awaitable<void> wait_for_exit(const WorkerChild& child);

// Hands `job` to the process-wide spawner thread (started on first use,
// never ended). Jobs run one at a time in the order given.
void post_to_spawner(std::function<void()> job);

}  // namespace corvale::worker
