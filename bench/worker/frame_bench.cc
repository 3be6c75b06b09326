// Worker frames through a real pipe: frames per second and bytes per second
// for 1 KiB and 1 MiB bodies, parent to worker (a request written, read as
// raw bytes on the other end) and worker to parent (a reply written, read
// and parsed as a message), each with reader and writer as two tasks of one
// io_context, as in the program.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "base/child_process.h"
#include "json/json.h"
#include "worker/protocol/frame.h"
#include "worker/protocol/pipe_end.h"

namespace bench {

using corvale::worker::PipeStream;

struct Reply {
  int64_t task_id = 0;
  std::string text;
};
CORVALE_JSON_RECORD(Reply, "Reply", CORVALE_FIELD(task_id), CORVALE_FIELD(text));

// A reply whose compact JSON is `body_bytes` long.
Reply reply_of_size(size_t body_bytes) {
  Reply r{42, ""};
  const size_t overhead = corvale::json::to_json(r).size();
  r.text.assign(body_bytes - overhead, 'x');
  return r;
}

struct Pipe {
  asio::io_context io;
  PipeStream reader{io};
  PipeStream writer{io};
  Pipe() {
    auto [r, w] = MUST(corvale::make_pipe());
    reader = MUST(corvale::worker::open_pipe_end(io.get_executor(), std::move(r)));
    writer = MUST(corvale::worker::open_pipe_end(io.get_executor(), std::move(w)));
  }
};

void on_done(std::exception_ptr e) {
  if (e) std::abort();
}

// Sends `frames` frames and receives them on the other end.
void exchange(Pipe& p, const Reply& message, int64_t frames, bool parse) {
  asio::co_spawn(
      p.io,
      [&]() -> asio::awaitable<void> {
        for (int64_t i = 0; i < frames; ++i) {
          if (!(co_await corvale::worker::write_frame(p.writer, message)).ok()) std::abort();
        }
      },
      on_done);
  asio::co_spawn(
      p.io,
      [&]() -> asio::awaitable<void> {
        for (int64_t i = 0; i < frames; ++i) {
          if (parse) {
            auto got = co_await corvale::worker::read_frame<Reply>(p.reader);
            if (!got.ok() || !got->has_value()) std::abort();
            benchmark::DoNotOptimize(got);
          } else {
            auto got = co_await corvale::worker::read_frame_body(p.reader);
            if (!got.ok() || !got->has_value()) std::abort();
            benchmark::DoNotOptimize(got);
          }
        }
      },
      on_done);
  p.io.run();
  p.io.restart();
}

void run(benchmark::State& state, bool parse) {
  const size_t body = static_cast<size_t>(state.range(0));
  const Reply message = reply_of_size(body);
  Pipe p;
  constexpr int64_t kFramesPerIteration = 16;
  for (auto _ : state) exchange(p, message, kFramesPerIteration, parse);
  const int64_t frames = state.iterations() * kFramesPerIteration;
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(frames * static_cast<int64_t>(body + 4));
}

// Parent to worker: the request's bytes as the worker loop receives them.
void BM_FrameParentToWorker(benchmark::State& state) { run(state, false); }
// Worker to parent: the reply read and parsed into its record.
void BM_FrameWorkerToParent(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_FrameParentToWorker)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_FrameWorkerToParent)->Arg(1024)->Arg(1 << 20);

}  // namespace bench
