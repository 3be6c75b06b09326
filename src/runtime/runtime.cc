#include "runtime/runtime.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/blocking.h"

namespace corvale::runtime {

namespace {

// The io_context and its threads. Never destroyed: tasks may still be
// queued when the process ends, and the threads are detached.
struct TaskRuntime {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  unsigned threads = 0;

  TaskRuntime() {
    unsigned hw = std::thread::hardware_concurrency();
    threads = std::clamp(hw / 2, 2u, 4u);
    for (unsigned i = 0; i < threads; ++i) {
      std::thread([this] {
        for (;;) {
          try {
            context.run();
            return;
          } catch (...) {
            report_task_failure("runtime", describe_current_exception());
          }
        }
      }).detach();
    }
  }
};

TaskRuntime& task_runtime() {
  static TaskRuntime* runtime = new TaskRuntime();
  return *runtime;
}

asio::thread_pool& blocking_pool() {
  static asio::thread_pool* pool = new asio::thread_pool(8);
  return *pool;
}

}  // namespace

// A fresh strand of the shared context for every caller. asio's awaitable
// operators (`a || b`) and parallel groups are not safe when their parts
// complete on two threads at once: a part that finishes on another thread
// while the group is still being launched frees the group under the
// launcher. On its own strand, a task and every operation it starts run
// one at a time, while separate tasks still run side by side.
asio::any_io_executor task_executor() { return asio::make_strand(task_runtime().context); }

std::string describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void report_task_failure(std::string_view label, std::string_view text) {
  std::string line = "corvale: task ";
  line.append(label);
  line.append(" failed: ");
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void spawn_detached(asio::awaitable<void> task, std::string_view label) {
  asio::co_spawn(task_executor(), std::move(task),
                 [label = std::string(label)](std::exception_ptr e) {
                   if (!e) return;
                   try {
                     std::rethrow_exception(e);
                   } catch (...) {
                     report_task_failure(label, describe_current_exception());
                   }
                 });
}

void post_task(std::function<void()> fn, std::string_view label) {
  asio::post(task_executor(), [fn = std::move(fn), label = std::string(label)] {
    try {
      fn();
    } catch (...) {
      report_task_failure(label, describe_current_exception());
    }
  });
}

void post_after(std::chrono::nanoseconds delay, std::function<void()> fn, std::string_view label) {
  if (delay <= std::chrono::nanoseconds::zero()) {
    post_task(std::move(fn), label);
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(task_executor(), delay);
  timer->async_wait([timer, fn = std::move(fn), label = std::string(label)](std::error_code) {
    try {
      fn();
    } catch (...) {
      report_task_failure(label, describe_current_exception());
    }
  });
}

asio::awaitable<void> sleep_for(std::chrono::nanoseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

void post_blocking(std::function<void()> fn) { asio::post(blocking_pool(), std::move(fn)); }

}  // namespace corvale::runtime
