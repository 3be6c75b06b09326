// A real pipe as two streams of one io_context, and a way to run awaitables
// on that context until they finish.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "base/child_process.h"
#include "worker/protocol/pipe_end.h"

namespace corvale::worker {

// Starts `task` (an awaitable, or a function object that returns one and
// is kept alive until it ends) on `io`; an exception that escapes it is
// rethrown from io.run().
template <class Task>
void spawn_checked(asio::io_context& io, Task task) {
  asio::co_spawn(io, std::move(task), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
}

struct PipeFixture {
  asio::io_context io;
  PipeStream reader{io};
  PipeStream writer{io};

  PipeFixture() {
    auto [r, w] = MUST(make_pipe());
    reader = MUST(open_pipe_end(io.get_executor(), std::move(r)));
    writer = MUST(open_pipe_end(io.get_executor(), std::move(w)));
  }

  // Starts `task` on the context; run() drives it.
  template <class T>
  void start(asio::awaitable<T> task, std::optional<T>& out) {
    spawn_checked(io, [&out, t = std::move(task)]() mutable -> asio::awaitable<void> {
      out.emplace(co_await std::move(t));
    });
  }

  void run() {
    io.run();
    io.restart();
  }

  // Runs `task` alone to its end and returns its value.
  template <class T>
  T run(asio::awaitable<T> task) {
    std::optional<T> out;
    start(std::move(task), out);
    run();
    return std::move(*out);
  }

  // Writes `bytes` to the pipe and then closes its write end.
  asio::awaitable<bool> send_and_close(std::string bytes) {
    std::error_code ec;
    co_await asio::async_write(writer, asio::buffer(bytes),
                               asio::redirect_error(asio::use_awaitable, ec));
    writer.close();
    co_return !ec;
  }
};

// The four header bytes of a body length.
inline std::string frame_header(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

inline std::string frame(std::string_view body) {
  return frame_header(static_cast<uint32_t>(body.size())) + std::string(body);
}

}  // namespace corvale::worker
