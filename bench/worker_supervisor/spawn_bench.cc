// Starting a worker: the program's own executable started as an
// image-tagging worker through the worker child layer (spawner thread,
// fork and exec with the death signal, pipes wrapped as streams), then the
// first Ping answered by Pong, then the handle dropped (kill and reap).
// Reports an error when the executable does not answer Pong (a build
// without worker loops).
#include <benchmark/benchmark.h>
#include <signal.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <optional>
#include <string>

#include "worker/protocol/frame.h"
#include "worker/protocol/pipe_end.h"
#include "worker/supervisor/worker_child.h"

namespace bench {

using namespace corvale::worker;

// One start and exchange; the reply body, or the error's text.
std::string start_and_ping(asio::io_context& io) {
  std::optional<std::string> out;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        WorkerSpawn spawn;
        spawn.exe = CORVALE_EXE_PATH;
        spawn.args.push_back("--worker");
        auto child = co_await start_worker_child(std::move(spawn));
        if (!child.ok()) {
          out = to_string(child.error());
          co_return;
        }
        auto sent = co_await write_frame_body(child->input(), std::string("\"Ping\""));
        if (!sent.ok()) {
          out = to_string(sent.error());
          co_return;
        }
        auto reply = co_await read_frame_body(child->output());
        if (!reply.ok()) {
          out = to_string(reply.error());
        } else {
          out = reply->value_or(std::string("no reply"));
        }
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  io.run();
  io.restart();
  return *out;
}

void BM_SpawnAndFirstPong(benchmark::State& state) {
  ignore_broken_pipe_signal();
  asio::io_context io;
  for (auto _ : state) {
    const std::string reply = start_and_ping(io);
    if (reply != "\"Pong\"") {
      state.SkipWithError(("no Pong from " + std::string(CORVALE_EXE_PATH) + ": " + reply).c_str());
      break;
    }
  }
}
BENCHMARK(BM_SpawnAndFirstPong)->Unit(benchmark::kMillisecond);

}  // namespace bench
