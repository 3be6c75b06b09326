// The scene search with a warm model process, split into its steps, beside
// the store's nearest-neighbour query alone.
//
// Data, set up once a size and untimed: a catalogue of N image files (10,000
// or 100,000), each with an active SigLIP run and one embedding, unit
// vectors around 1,024 random centres; the vector table of the space filled
// in one bulk merge with the outbox marked applied, and at 100,000 rows the
// search index built as the outbox sync builds it. The model process is the
// semantic worker's driver program with the tiny encoders, started and
// configured before the timing.
//
// SceneSearch/N: one scene_search command (limit 100) through the
// dispatcher a repetition, and the same steps timed one by one in the same
// iteration: embed_ms (the Text request), sync_ms (index lock, open of the
// table, one sync pass with nothing pending), query_ms (the nearest-
// neighbour query, 128 rows, 16 partitions), mapping_ms (the 128 mapping
// statements on a read lease) and rows_ms (the scene rows of the first 100
// media ids). command_ms is the whole command.
// StoreQueryAlone/N: the same nearest-neighbour query on a table opened
// once, nothing else.
//
// The catalogue and the tables (about 0.8 GB at 100,000) go to $TMPDIR: run
// with TMPDIR under build/.
//
//   mkdir -p build/bench-data
//   TMPDIR=$PWD/build/bench-data build/test/bench/semantic_search/bench_semantic_search
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "commands/dispatcher.h"
#include "commands/semantic/semantic_commands.h"
#include "json/arrays.h"
#include "runtime/runtime.h"
#include "scratch_dir.h"
#include "semantic/config/semantic_config.h"
#include "semantic_catalogue.h"
#include "semantic_service/index/sync.h"
#include "semantic_service/index/table_calls.h"
#include "semantic_service/index/vector_table.h"
#include "semantic_service/search/search.h"
#include "semantic_service/service_cell.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "support/await_task.h"
#include "worker/protocol/pipe_end.h"
#include "worker/semantic/semantic_pack.h"

namespace corvale::semantic_service {
namespace {

namespace vs = semantic::vecstore;
using Clock_ = std::chrono::steady_clock;
using corvale::testing::await_on_runtime;

constexpr const char* kQuery = "a photo of the sea at dusk";

double ms_since(Clock_::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock_::now() - t).count();
}

resources_budget::BudgetDeps budget_deps() {
  resources_budget::BudgetDeps d;
  d.clock = system_clock();
  d.machine_facts = [] { return probes::MachineFacts{32768, 8}; };
  d.energy_saver_on = [] { return false; };
  d.memory_env = [] { return std::optional<std::string>("16384"); };
  d.logical_processors = [] { return uint64_t{8}; };
  d.sleep = [](std::chrono::milliseconds) {};
  d.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
  return d;
}

const bench::ScratchDir& pack_dir() {
  static const bench::ScratchDir d("corvale-search-pack");
  return d;
}

// The pack of the tiny encoders, made once.
const std::optional<records::semantic::Config>& pack() {
  static const std::optional<records::semantic::Config> config =
      []() -> std::optional<records::semantic::Config> {
    worker::ignore_broken_pipe_signal();
    const std::string data = pack_dir().path() + "/data";
    const std::string folder = data + "/com.quillory.organizer";
    std::filesystem::create_directories(folder);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::unsetenv("QUILLORY_MODELS");
    const std::string runtime = inference::testing::copy_runtime(folder);
    if (!inference::testing::make_models(folder)) return std::nullopt;
    return worker::testing::semantic_pack(folder, runtime);
  }();
  return config;
}

struct Data {
  explicit Data(int n) : count(n) {}
  int count;
  bench::ScratchDir dir{"corvale-search-bench"};
  std::unique_ptr<resources_budget::ResourceBudget> budget;
  std::unique_ptr<storage::Storage> storage;
  std::shared_ptr<worker::SemanticService> service;
  std::string failure;
};

std::unique_ptr<Data> make_data(int count) {
  auto d = std::make_unique<Data>(count);
  if (!pack()) {
    d->failure = "make_models.py failed";
    return d;
  }
  d->budget = std::make_unique<resources_budget::ResourceBudget>(budget_deps());
  d->storage = std::make_unique<storage::Storage>(
      MUST(storage::open_storage(d->dir.path() + "/catalog.sqlite", storage::StorageConfig{})));
  d->service =
      std::make_shared<worker::SemanticService>(*pack(), d->dir.path() + "/vectors", *d->storage);
  d->service->model_executable = SEMANTIC_DRIVER_PATH;
  d->service->budget = d->budget.get();
  const std::string space = semantic::semantic_config_digest(d->service->config);
  std::vector<vs::VectorRow> rows;
  MUST(storage::write_transaction(
           *d->storage,
           [&](sqlite3* db) { return bench::write_clustered_catalogue(db, count, 1, space, rows); },
           std::chrono::minutes(10))
           .wait());
  // The table as the outbox sync leaves it once drained: every row merged,
  // every outbox row applied, the index built from 100,000 rows on.
  {
    auto opened = await_on_runtime(open_vector_table(*d->service));
    if (!opened) {
      d->failure = opened.error();
      return d;
    }
    MUST(opened->table.merge(rows));
    if (count >= kIndexThreshold) MUST(opened->table.create_index(search_index_options()));
  }
  MUST(storage::write_transaction(
           *d->storage,
           [](sqlite3* db) {
             return storage::exec_batch(db, "UPDATE vector_outbox SET applied_ms=1");
           },
           std::chrono::minutes(1))
           .wait());
  // Warm: the persistent model process is started and configured here.
  auto first = await_on_runtime(worker::embed(*d->service, worker::semantic_request::Text{kQuery}));
  if (!first) d->failure = first.error();
  return d;
}

Data& data(int count) {
  static std::map<int, std::unique_ptr<Data>> all;
  auto& slot = all[count];
  if (!slot) slot = make_data(count);
  return *slot;
}

std::string run_command(const commands::CommandRegistry& registry,
                        const std::shared_ptr<commands::ManagedObjects>& objects) {
  auto answered = std::make_shared<std::promise<commands::CommandResult>>();
  commands::CommandRequest r;
  r.name = "scene_search";
  r.args = MUST(json::parse(std::string("{\"query\":\"") + kQuery + "\",\"limit\":100}"));
  r.responder = commands::Responder(
      [answered](commands::CommandResult result) { answered->set_value(std::move(result)); });
  r.context.objects = objects;
  commands::dispatch_command(registry, std::move(r));
  auto result = answered->get_future().get();
  return result ? std::string() : result.error().text();
}

// The steps of the search one by one, each timed.
struct Steps {
  double embed_ms = 0, sync_ms = 0, query_ms = 0, mapping_ms = 0, rows_ms = 0;
  std::string failure;
};

asio::awaitable<Steps> timed_steps(worker::SemanticService& service) {
  Steps s;
  auto t = Clock_::now();
  auto embedding = worker::embed(service, worker::semantic_request::Text{kQuery});
  auto vector = co_await std::move(embedding);
  if (!vector) co_return Steps{.failure = vector.error()};
  s.embed_ms = ms_since(t);

  t = Clock_::now();
  auto locking = service.index_lock.acquire();
  runtime::SemaphorePermit lock = co_await std::move(locking);
  auto opening = open_vector_table(service);
  auto handle = co_await std::move(opening);
  if (!handle) co_return Steps{.failure = handle.error()};
  auto pass = sync_locked(service, handle->table);
  auto more = co_await std::move(pass);
  if (!more) co_return Steps{.failure = more.error()};
  s.sync_ms = ms_since(t);

  t = Clock_::now();
  auto querying = runtime::run_blocking(
      [&handle, &vector] { return handle->table.nearest(*vector, search_query_options()); });
  auto batches = co_await std::move(querying);
  if (!batches) co_return Steps{.failure = batches.error().message};
  s.query_ms = ms_since(t);

  t = Clock_::now();
  std::vector<std::int64_t> ids = MUST(read_embedding_ids(result_batches(*batches)));
  const std::string space = semantic::semantic_config_digest(service.config);
  auto mapping = storage::catalogue_task(
      service.storage, [ids, space](const std::shared_ptr<storage::ReadPool>& pool) {
        return map_embeddings(pool, ids, space);
      });
  auto media = co_await std::move(mapping);
  if (!media) co_return Steps{.failure = storage::to_string(media.error())};
  s.mapping_ms = ms_since(t);

  t = Clock_::now();
  if (media->size() > 100) media->resize(100);
  auto reading = storage::catalogue_task(
      service.storage,
      [list = json::int_array(*media)](const std::shared_ptr<storage::ReadPool>& pool) {
        return scene_search(pool, list);
      });
  auto rows = co_await std::move(reading);
  if (!rows) co_return Steps{.failure = storage::to_string(rows.error())};
  s.rows_ms = ms_since(t);
  co_return s;
}

void BM_SceneSearch(benchmark::State& state) {
  Data& d = data(static_cast<int>(state.range(0)));
  if (!d.failure.empty()) {
    state.SkipWithError(d.failure.c_str());
    return;
  }
  commands::CommandRegistry registry;
  commands::register_semantic_commands(registry);
  auto objects = std::make_shared<commands::ManagedObjects>();
  auto cell = std::make_shared<SemanticServiceCell>();
  cell->set(d.service);
  objects->manage(cell);
  Steps sum;
  double command_ms = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto t = Clock_::now();
    const std::string failure = run_command(registry, objects);
    command_ms += ms_since(t);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.PauseTiming();
    Steps s = await_on_runtime(timed_steps(*d.service));
    state.ResumeTiming();
    if (!s.failure.empty()) {
      state.SkipWithError(s.failure.c_str());
      return;
    }
    sum.embed_ms += s.embed_ms;
    sum.sync_ms += s.sync_ms;
    sum.query_ms += s.query_ms;
    sum.mapping_ms += s.mapping_ms;
    sum.rows_ms += s.rows_ms;
    ++runs;
  }
  const double n = static_cast<double>(std::max<int64_t>(runs, 1));
  state.counters["command_ms"] = command_ms / n;
  state.counters["embed_ms"] = sum.embed_ms / n;
  state.counters["sync_ms"] = sum.sync_ms / n;
  state.counters["query_ms"] = sum.query_ms / n;
  state.counters["mapping_ms"] = sum.mapping_ms / n;
  state.counters["rows_ms"] = sum.rows_ms / n;
}

void BM_StoreQueryAlone(benchmark::State& state) {
  Data& d = data(static_cast<int>(state.range(0)));
  if (!d.failure.empty()) {
    state.SkipWithError(d.failure.c_str());
    return;
  }
  const std::vector<float> query =
      MUST(await_on_runtime(worker::embed(*d.service, worker::semantic_request::Text{kQuery})));
  auto store = MUST(vs::Store::connect(d.service->vectors_folder));
  auto table = MUST(
      store.open_table(vector_table_name(semantic::semantic_config_digest(d.service->config))));
  for (auto _ : state) {
    auto batches = table.nearest(query, search_query_options());
    if (!batches) {
      state.SkipWithError(batches.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(batches->data());
  }
}

BENCHMARK(BM_SceneSearch)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreQueryAlone)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvale::semantic_service
