// Awaits a coroutine from a test thread: the task runs on the program's
// shared task runtime and the test waits for its value (or its exception).
//
//   Result<Rows, StorageError> rows = testing::await_on_runtime(list_rows(storage));
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <exception>
#include <future>
#include <memory>
#include <type_traits>

#include "runtime/runtime.h"

namespace corvale::testing {

// Runs `task` on the shared runtime and waits for its value (or its end).
template <class T>
T await_on_runtime(asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  auto body = [](asio::awaitable<T> t,
                 std::shared_ptr<std::promise<T>> p) -> asio::awaitable<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
        p->set_value();
      } else {
        p->set_value(co_await std::move(t));
      }
    } catch (...) {
      p->set_exception(std::current_exception());
    }
  };
  asio::co_spawn(runtime::task_executor(), body(std::move(task), promise), asio::detached);
  return future.get();
}

}  // namespace corvale::testing
