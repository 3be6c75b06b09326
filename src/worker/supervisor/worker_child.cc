/*
 * Starts worker processes on one detached thread and wraps their pipe ends as streams. The
 * blocking start and the awaited one both queue spawn_here on that thread, then build the handle
 * through adopt back on the caller's side. The thread and its queue are the only state shared
 * between starts, and they are created by the first job posted.
 */
#include "worker/supervisor/worker_child.h"

#include <pthread.h>
#include <signal.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "runtime/blocking.h"
#include "worker/protocol/pipe_end.h"

namespace corvale::worker {
namespace {

// An exit is noticed up to about this much late, since nothing wakes the waiter earlier.
constexpr auto kExitPoll = std::chrono::milliseconds(10);

class SpawnerThread {
 public:
  SpawnerThread() {
    std::thread([this] {
      pthread_setname_np(pthread_self(), "worker-spawner");
      run();
    }).detach();
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        // The predicate covers a job posted before this wait began, as well as spurious wakeups.
        cv_.wait(lock, [this] { return !jobs_.empty(); });
        // The job is moved out so that it runs with the mutex released; a slow start then delays
        // later jobs but not the threads posting them.
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      try {
        job();
      } catch (...) {
        // A job reports its own failure; the thread must outlive it.
      }
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
};

SpawnerThread& spawner() {
  // Never destroyed: children started here depend on the thread's life.
  static SpawnerThread* thread = new SpawnerThread();
  return *thread;
}

Result<Child, WorkerError> spawn_here(const WorkerSpawn& spawn) {
  SpawnSpec spec;
  spec.program = spawn.exe;
  spec.args = spawn.args;
  spec.in = Stdio::Pipe;
  spec.out = Stdio::Pipe;
  spec.err = spawn.pipe_error_output ? Stdio::Pipe : Stdio::Inherit;
  spec.new_process_group = true;
  // The kernel ties this signal to the thread that forks, not to the whole process, so this
  // function must run only on the spawner thread.
  spec.death_signal = SIGKILL;
  if (spawn.idle)
    spec.nice = kIdleNice;
  else if (spawn.below_normal)
    spec.nice = kBelowNormalNice;
  auto child = Child::spawn(spec);
  // Only the message survives: the kind is Other whatever the cause, so callers cannot branch on
  // it.
  if (!child.ok()) return Err{pipe_error(IoError{IoErrorKind::Other, {}, child.error().message})};
  return std::move(*child);
}

}  // namespace

// The child is held by reference and must outlive the wait. An already ended child returns without
// a sleep; there is no limit here, so a caller needing one must race this against a timer.
asio::awaitable<void> wait_for_exit(const WorkerChild& child) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!child.has_exited()) {
    timer.expires_after(kExitPoll);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

void post_to_spawner(std::function<void()> job) { spawner().post(std::move(job)); }

Result<WorkerChild, WorkerError> WorkerChild::adopt(const asio::any_io_executor& executor,
                                                    Child child, bool below_normal) {
  PipeStream input = TRY(open_pipe_end(executor, std::move(child.stdin_fd())));
  PipeStream output = TRY(open_pipe_end(executor, std::move(child.stdout_fd())));
  UniqueFd error = std::move(child.stderr_fd());
  return WorkerChild(std::move(child), std::move(input), std::move(output), std::move(error),
                     below_normal);
}

Result<WorkerChild, WorkerError> WorkerChild::start(const asio::any_io_executor& executor,
                                                    const WorkerSpawn& spawn) {
  std::promise<Result<Child, WorkerError>> started;
  auto future = started.get_future();
  // Capturing by reference holds because this thread blocks in get() until the job has set the
  // value. Called from a job on the spawner thread, this would never return: the queued start
  // would wait behind its own caller.
  post_to_spawner([&] { started.set_value(spawn_here(spawn)); });
  Child child = TRY(future.get());
  return adopt(executor, std::move(child), spawn.below_normal);
}

asio::awaitable<Result<WorkerChild, WorkerError>> start_worker_child(WorkerSpawn spawn) {
  auto executor = co_await asio::this_coro::executor;
  // A named job: GCC 12 destroys lambda temporaries of a co_await
  // expression twice.
  auto job = [spawn] { return spawn_here(spawn); };
  auto child = co_await runtime::await_blocking(post_to_spawner, std::move(job));
  if (!child.ok()) co_return Err{std::move(child).error()};
  // Runs after the coroutine has resumed, so the streams are opened off the spawner thread.
  co_return WorkerChild::adopt(executor, std::move(*child), spawn.below_normal);
}

}  // namespace corvale::worker
