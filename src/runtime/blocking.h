// Blocking work awaited from a task of the runtime.
//
// run_blocking(fn) runs `fn()` on the blocking pool (a thread pool apart
// from the task runtime, so that long reads never hold a runtime thread)
// and resumes the awaiting task with its value. An exception thrown by `fn`
// is caught on the pool and rethrown in the awaiting task as
// BlockingTaskFailed, whose what() is the description of the original.
//
//   Result<Bytes, Error> bytes = co_await runtime::run_blocking([&] { return read_file(p); });
//
// await_blocking(post, fn) is the same on another pool: `post` hands a
// std::function<void()> to that pool (the catalogue uses its own).
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/runtime.h"

namespace corvale::runtime {

// A blocking task ended with an exception; what() describes it.
class BlockingTaskFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Hands `fn` to the runtime's blocking pool (8 threads, started on first use).
void post_blocking(std::function<void()> fn);

namespace detail {

template <class R>
struct BlockingOutcome {
  std::optional<R> value;
  std::string failure;  // set when fn threw
};

}  // namespace detail

template <class Post, class F>
asio::awaitable<std::invoke_result_t<F&>> await_blocking(Post post, F fn) {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<R>, "a blocking task returns a value");
  using Outcome = detail::BlockingOutcome<R>;
  auto executor = co_await asio::this_coro::executor;
  // The initiation and the operation are named locals: g++ 12 destroys a
  // lambda temporary of a co_await expression twice.
  auto initiation = [&post, &fn, executor](auto handler) mutable {
            auto shared_handler = std::make_shared<decltype(handler)>(std::move(handler));
            auto work = asio::make_work_guard(executor);
            auto shared_fn = std::make_shared<F>(std::move(fn));
            post([shared_handler, work, shared_fn = std::move(shared_fn)]() mutable {
              auto out = std::make_shared<Outcome>();
              try {
                out->value.emplace((*shared_fn)());
              } catch (...) {
                out->failure = describe_current_exception();
              }
              // What `fn` captured is released before the task resumes, so
              // the task never races the pool for its last reference.
              shared_fn.reset();
              asio::post(work.get_executor(),
                         [shared_handler, out]() mutable { std::move (*shared_handler)(out); });
            });
          };
  auto operation =
      asio::async_initiate<decltype(asio::use_awaitable), void(std::shared_ptr<Outcome>)>(
          std::move(initiation), asio::use_awaitable);
  auto outcome = co_await std::move(operation);
  if (!outcome->value) throw BlockingTaskFailed(outcome->failure);
  co_return std::move(*outcome->value);
}

template <class F>
asio::awaitable<std::invoke_result_t<F&>> run_blocking(F fn) {
  return await_blocking([](std::function<void()> job) { post_blocking(std::move(job)); },
                        std::move(fn));
}

}  // namespace corvale::runtime
