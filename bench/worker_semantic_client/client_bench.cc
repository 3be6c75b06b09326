// The model process client over the semantic worker's driver program with
// the tiny encoders of tests/inference/onnx/make_models.py, so that what is
// measured is the client and the process around the model:
//   - PersistentText: one Text request to a model process that is already
//     started and configured (the frames, the reply's check);
//   - OneShotText: the same request under a low memory budget, where every
//     call starts a process, configures it, asks and ends it.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "runtime/runtime.h"
#include "scratch_dir.h"
#include "storage/storage.h"
#include "worker/protocol/pipe_end.h"
#include "worker/semantic/semantic_pack.h"
#include "worker/semantic_client/semantic_service.h"

namespace {

using namespace corvale;

const bench::ScratchDir& scratch() {
  static const bench::ScratchDir d("corvale-semclient");
  return d;
}

template <class T>
T await(asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  auto body = [](asio::awaitable<T> t, std::shared_ptr<std::promise<T>> p) -> asio::awaitable<void> {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(t);
      p->set_value();
    } else {
      p->set_value(co_await std::move(t));
    }
  };
  asio::co_spawn(runtime::task_executor(), body(std::move(task), promise), asio::detached);
  return future.get();
}

resources_budget::BudgetDeps deps_with_memory(const char* mib) {
  resources_budget::BudgetDeps d;
  d.clock = system_clock();
  d.machine_facts = [] { return probes::MachineFacts{32768, 8}; };
  d.energy_saver_on = [] { return false; };
  d.memory_env = [mib] { return std::optional<std::string>(mib); };
  d.logical_processors = [] { return uint64_t{8}; };
  d.sleep = [](std::chrono::milliseconds) {};
  d.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
  return d;
}

struct Fixture {
  std::string failure;
  std::optional<storage::Storage> storage;
  std::optional<records::semantic::Config> config;
};

Fixture& fixture() {
  static Fixture f = [] {
    Fixture f;
    worker::ignore_broken_pipe_signal();
    // The worker's runtime rule allows the data folder's program folder.
    const std::string data = scratch().path() + "/data";
    const std::string folder = data + "/com.quillory.organizer";
    std::filesystem::create_directories(folder);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::unsetenv("QUILLORY_MODELS");
    const std::string runtime = inference::testing::copy_runtime(folder);
    if (!inference::testing::make_models(folder)) {
      f.failure = "make_models.py failed";
      return f;
    }
    f.config = worker::testing::semantic_pack(folder, runtime);
    auto s = storage::open_storage(scratch().path() + "/catalog.sqlite", storage::StorageConfig{});
    if (!s) {
      f.failure = "catalogue: " + storage::to_string(s.error());
      return f;
    }
    f.storage.emplace(std::move(*s));
    return f;
  }();
  return f;
}

void run_text(benchmark::State& state, const char* memory_mib) {
  Fixture& f = fixture();
  if (!f.failure.empty()) {
    state.SkipWithError(f.failure.c_str());
    return;
  }
  resources_budget::ResourceBudget budget(deps_with_memory(memory_mib));
  worker::SemanticService service(*f.config, scratch().path() + "/vectors", *f.storage);
  service.model_executable = SEMANTIC_DRIVER_PATH;
  service.budget = &budget;
  // Warm: the persistent process is started and configured here.
  auto first = await(worker::embed(service, worker::semantic_request::Text{"a photo of a cat"}));
  if (!first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto v = await(worker::embed(service, worker::semantic_request::Text{"a photo of a cat"}));
    if (!v) {
      state.SkipWithError(v.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(v->data());
  }
  await(worker::stop_model_process(service));
}

void PersistentText(benchmark::State& state) { run_text(state, "16384"); }
void OneShotText(benchmark::State& state) { run_text(state, "8192"); }

BENCHMARK(PersistentText)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(OneShotText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
