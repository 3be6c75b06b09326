// Preview requests per second through the pool (admission, queue, slot,
// the exchange under its time limit, the idle timer), with a stand-in
// worker that answers every request at once; one request at a time, and
// three at a time over the pool's three workers. Against it, one frame
// exchange with a worker of the same kind started directly: the cost of the
// pipe round trip and the JSON alone.
#include <benchmark/benchmark.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/await_task.h"
#include "support/temp_dir.h"
#include "worker/preview_supervisor/preview_request.h"
#include "worker/preview_supervisor/preview_worker.h"
#include "worker/protocol/pipe_end.h"

namespace bench {

using namespace corvale;

// Every started stand-in answers each request with a small waveform.
class StandIn {
 public:
  StandIn() {
    worker::ignore_broken_pipe_signal();
    const std::string script = dir_ / "script";
    FILE* out = std::fopen(script.c_str(), "w");
    std::fputs("read\nsend {\"Waveform\":{\"peaks\":[0.5,1.0],\"duration_ms\":1200}}\nrepeat\n", out);
    std::fclose(out);
    ::setenv("CORVALE_FAKE_WORKER_SCRIPT", script.c_str(), 1);
  }
  ~StandIn() { ::unsetenv("CORVALE_FAKE_WORKER_SCRIPT"); }

 private:
  testing::TempDir dir_;
};

worker::PreviewRequest request() {
  return worker::preview_request::Waveform{{'a', 0, '.', 0, 'f', 0, 'l', 0, 'a', 0, 'c', 0}};
}

std::shared_ptr<worker::PreviewPool> stand_in_pool() {
  worker::PreviewPoolOptions options;
  options.executable = FAKE_WORKER_PATH;
  options.schedule = [](std::chrono::nanoseconds, std::function<void()>) {};
  return worker::new_preview_pool(std::move(options));
}

void BM_RequestThroughPool(benchmark::State& state) {
  StandIn stand_in;
  auto pool = stand_in_pool();
  if (!testing::await_on_runtime(worker::request_preview(pool, request())).ok()) {
    state.SkipWithError("the stand-in worker did not answer");
    return;
  }
  for (auto _ : state) {
    auto reply = testing::await_on_runtime(worker::request_preview(pool, request()));
    if (!reply.ok()) {
      state.SkipWithError(worker::to_string(reply.error()).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestThroughPool)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ThreeRequestsAtOnceThroughPool(benchmark::State& state) {
  using namespace asio::experimental::awaitable_operators;
  StandIn stand_in;
  auto pool = stand_in_pool();
  auto three = [&pool]() -> asio::awaitable<bool> {
    auto [a, b, c] = co_await (worker::request_preview(pool, request()) &&
                               worker::request_preview(pool, request()) &&
                               worker::request_preview(pool, request()));
    co_return a.ok() && b.ok() && c.ok();
  };
  if (!testing::await_on_runtime(three())) {
    state.SkipWithError("the stand-in workers did not answer");
    return;
  }
  for (auto _ : state) {
    if (!testing::await_on_runtime(three())) {
      state.SkipWithError("a request failed");
      break;
    }
  }
  state.SetItemsProcessed(3 * state.iterations());
}
BENCHMARK(BM_ThreeRequestsAtOnceThroughPool)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DirectFrameExchange(benchmark::State& state) {
  StandIn stand_in;
  auto started = testing::await_on_runtime(worker::spawn_preview_worker(FAKE_WORKER_PATH));
  if (!started.ok()) {
    state.SkipWithError(worker::to_string(started.error()).c_str());
    return;
  }
  worker::PreviewWorker preview = std::move(*started);
  const worker::PreviewRequest one = request();
  for (auto _ : state) {
    auto reply = testing::await_on_runtime(worker::exchange_preview_frames(preview, one));
    if (!reply.ok()) {
      state.SkipWithError("the exchange failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectFrameExchange)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace bench
