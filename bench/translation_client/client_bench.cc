// A batch of 48 lines (each with three lines of context) through the
// translate worker client: one Translate frame written to the scripted
// stand-in worker, which parses it and answers with one line per request
// line, and the reply read and checked. Against it, the same two frames
// written and read over a plain pipe inside one process, which is the cost
// of the framing and JSON alone.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/child_process.h"
#include "support/await_task.h"
#include "support/temp_dir.h"
#include "translation/worker_client/translate_worker.h"
#include "worker/protocol/channel.h"
#include "worker/protocol/pipe_end.h"

namespace bench {

using namespace corvale;
namespace tr = worker::translate_response;

// Measures a translation batch twice: through a separate worker process, and through one pipe
// whose two ends live in this process. Both benchmarks take their lines and context from the same
// helpers, so the request contents match and the difference in time comes from what surrounds the
// frames. Setup such as starting the worker or opening the pipe stays outside the timed loops.
constexpr size_t kBatch = 48;

std::vector<std::string> batch_lines() {
  std::vector<std::string> lines;
  for (size_t i = 0; i < kBatch; ++i)
    lines.push_back("お兄ちゃん、今日もお疲れさまでした。耳かきしてあげるね " + std::to_string(i));
  return lines;
}

std::vector<std::vector<std::string>> batch_context(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> context(lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    for (size_t k = 1; k <= 3 && k <= i; ++k) context[i].push_back(lines[i - k]);
  return context;
}

void BM_BatchThroughStandInWorker(benchmark::State& state) {
  worker::ignore_broken_pipe_signal();
  testing::TempDir dir;
  const std::string script = dir / "script";
  {
    auto out = std::fopen(script.c_str(), "w");
    std::fputs("serve\n", out);
    // Closing flushes the script to disk before the worker is started below.
    std::fclose(out);
  }
  ::setenv("CORVALE_FAKE_WORKER_SCRIPT", script.c_str(), 1);
  auto slot = translation::new_translate_worker_slot(FAKE_WORKER_PATH, false);
  records::EngineConfig config;
  config.spec.revision = "bench";
  auto ready = testing::await_on_runtime(translation::ensure_translate_worker(slot, config));
  if (!ready) {
    state.SkipWithError(translation::to_string(ready.error()).c_str());
    return;
  }
  const auto lines = batch_lines();
  const auto context = batch_context(lines);
  for (auto _ : state) {
    auto done = testing::await_on_runtime(
        translation::translate_lines(slot, "ko", lines, context, records::Hints{}));
    if (!done || done->lines.size() != kBatch) {
      state.SkipWithError("the batch failed");
      break;
    }
  }
  // A failed batch breaks out of the loop instead of returning, so the worker is stopped in that
  // case too, while the script's directory still exists.
  testing::await_on_runtime(translation::stop_translate_worker(slot));
  ::unsetenv("CORVALE_FAKE_WORKER_SCRIPT");
}
BENCHMARK(BM_BatchThroughStandInWorker)->Unit(benchmark::kMicrosecond);

void BM_SameFramesOverPlainPipe(benchmark::State& state) {
  worker::ignore_broken_pipe_signal();
  asio::io_context io;
  auto [r, w] = MUST(make_pipe());
  worker::PipeStream reader = MUST(worker::open_pipe_end(io.get_executor(), std::move(r)));
  worker::PipeStream writer = MUST(worker::open_pipe_end(io.get_executor(), std::move(w)));
  const auto lines = batch_lines();
  // The message objects are built once, but they are turned into JSON inside the loop, so that
  // cost is timed.
  const worker::TranslateRequest request{
      worker::translate_request::Translate{"ko", lines, batch_context(lines), {}}};
  tr::Translated reply;
  for (const auto& line : lines) reply.lines.push_back("ko:" + line);
  const worker::TranslateResponse response{reply};
  for (auto _ : state) {
    bool ok = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          // One coroutine finishes each write before it reads from the same pipe. A frame must
          // therefore fit in the pipe's buffer; with a larger one the write would wait for a read
          // that never starts.
          auto sent = co_await worker::write_translate_request(writer, request);
          auto got = co_await worker::read_translate_request(reader);
          auto answered = co_await worker::write_frame_body(
              writer, worker::serialize_translate_response(response));
          auto back = co_await worker::read_translate_response(reader);
          // Each read is tested twice: got says that it succeeded, *got that it holds a message.
          ok = sent && got && *got && answered && back && *back;
        },
        [](std::exception_ptr e) {
          if (e) std::abort();
        });
    io.run();
    // run() leaves the context stopped once its work is done. Without the restart the next run()
    // would return at once and ok would stay false.
    io.restart();
    if (!ok) {
      state.SkipWithError("the frames did not come through");
      break;
    }
  }
}
BENCHMARK(BM_SameFramesOverPlainPipe)->Unit(benchmark::kMicrosecond);

}  // namespace bench
