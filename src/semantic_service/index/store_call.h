// Store calls awaited from a task: the vector store is blocking SQLite, so
// every call runs on the runtime's blocking pool and the awaiting task
// resumes with its outcome. An exception on the pool becomes the error
// "blocking task failed: <what>".
#pragma once  // Map: docs/architecture.md#semantic_service

#include <asio/awaitable.hpp>

#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "runtime/blocking.h"

namespace corvale::semantic_service {

inline constexpr std::string_view kBlockingTaskFailed = "blocking task failed: ";

// `fn()` returns Result<T, std::string>.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> store_call(F fn) {
  try {
    auto call = runtime::run_blocking(std::move(fn));
    co_return co_await std::move(call);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{std::string(kBlockingTaskFailed) + e.what()};
  }
}

}  // namespace corvale::semantic_service
