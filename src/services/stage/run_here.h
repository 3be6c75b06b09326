// One pass of a stage run to its end on the calling thread, for the stages
// whose hooks block that thread and never wait on the runtime (the generate
// runner, the catalogue link stage, the probe passes): a local io_context
// runs the pass's coroutine and is gone when it ends.
//
//   auto outcome = run_here(run_stage_pass(pass));
//   auto end = run_here(run_stage_batch_pass(batch));
//
// An exception a hook throws comes out of the call.
#pragma once  // Map: docs/architecture.md#services

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <optional>
#include <utility>

namespace corvale::services {

template <class T>
T run_here(asio::awaitable<T> pass) {
  asio::io_context io;
  std::optional<T> ended;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { ended.emplace(co_await std::move(pass)); },
      [](const std::exception_ptr& e) {
        if (e) std::rethrow_exception(e);
      });
  io.run();
  return std::move(*ended);
}

}  // namespace corvale::services
