// The outbox sync replaying a whole space into a new vector table, against
// one bulk merge of the same rows.
//
// Data: a catalogue of 1,000 image files with an active SigLIP run each and
// 100 embeddings a run (100,000 in all), unit vectors around 1,024 random
// centres written as the catalogue stores them. Set up once, untimed.
//
// replay: a new vectors folder, so the first call creates the table and
// resets the space; then Service::sync is called until a call reaches its
// index step (the outbox is drained), which at 100,000 rows builds the
// index. Counters: calls, the seconds of the passes and of the index build.
// bulk: the same 100,000 unit vectors merged into a new table of the store
// in one call, then the same index build.
//
// The catalogue (about 0.4 GB) and the tables (about 0.35 GB each, removed
// after each iteration) go to $TMPDIR: run with TMPDIR under build/.
//
//   mkdir -p build/bench-data
//   TMPDIR=$PWD/build/bench-data build/test/bench/semantic_index/bench_semantic_index
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "semantic/config/semantic_config.h"
#include "semantic_catalogue.h"
#include "semantic_service/index/sync.h"
#include "semantic_service/index/table_calls.h"
#include "semantic_service/index/vector_table.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "support/await_task.h"

namespace corvale::semantic_service {
namespace {

namespace vs = semantic::vecstore;
using Clock_ = std::chrono::steady_clock;

constexpr int kFiles = 1000;
constexpr int kPerFile = 100;

double seconds_since(Clock_::time_point t) {
  return std::chrono::duration<double>(Clock_::now() - t).count();
}

struct Data {
  bench::ScratchDir dir{"corvale-index-bench"};
  records::semantic::Config config;
  std::unique_ptr<storage::Storage> storage;
  std::vector<vs::VectorRow> rows;  // as the sync stores them
};

Data& data() {
  static Data d = [] {
    Data out;
    out.config.vision_path = "/pack/vision.onnx";
    out.config.vision_sha256 = "bench";
    out.storage = std::make_unique<storage::Storage>(
        MUST(storage::open_storage(out.dir.path() + "/catalog.sqlite", storage::StorageConfig{})));
    const std::string space = semantic::semantic_config_digest(out.config);
    MUST(storage::write_transaction(
             *out.storage,
             [&](sqlite3* db) {
               return bench::write_clustered_catalogue(db, kFiles, kPerFile, space, out.rows);
             },
             std::chrono::minutes(10))
             .wait());
    return out;
  }();
  return d;
}

// StoreCalls that note the index step and time the index build.
class TimedCalls final : public TableCalls {
 public:
  TimedCalls(vs::Table& table, bool& drained, double& index_s)
      : real_(table), drained_(drained), index_s_(index_s) {}
  Result<void, std::string> merge(std::span<const vs::VectorRow> rows) override {
    return real_.merge(rows);
  }
  Result<void, std::string> remove(std::span<const std::int64_t> ids) override {
    return real_.remove(ids);
  }
  Result<std::int64_t, std::string> count_rows() override {
    drained_ = true;
    return real_.count_rows();
  }
  Result<std::size_t, std::string> index_count() override { return real_.index_count(); }
  Result<void, std::string> create_index(const vs::IvfOptions& options) override {
    const auto start = Clock_::now();
    auto r = real_.create_index(options);
    index_s_ += seconds_since(start);
    return r;
  }

 private:
  StoreCalls real_;
  bool& drained_;
  double& index_s_;
};

void BM_ReplayResetSpace(benchmark::State& state) {
  Data& d = data();
  int calls = 0;
  double index_s = 0;
  double total_s = 0;
  for (auto _ : state) {
    bench::ScratchDir folder("corvale-index-replay");
    worker::SemanticService service(d.config, folder.path() + "/vectors", *d.storage);
    bool drained = false;
    calls = 0;
    index_s = 0;
    const auto start = Clock_::now();
    while (!drained) {
      auto r = testing::await_on_runtime(run_sync(service, [&](vs::Table& table) {
        return std::unique_ptr<TableCalls>(std::make_unique<TimedCalls>(table, drained, index_s));
      }));
      ++calls;
      if (!r.ok()) {
        state.SkipWithError(r.error().c_str());
        return;
      }
    }
    total_s = seconds_since(start);
  }
  state.counters["calls"] = calls;
  state.counters["passes_s"] = total_s - index_s;
  state.counters["index_s"] = index_s;
}

void BM_BulkMerge(benchmark::State& state) {
  Data& d = data();
  double merge_s = 0;
  double index_s = 0;
  for (auto _ : state) {
    bench::ScratchDir folder("corvale-index-bulk");
    auto store = MUST(vs::Store::connect(folder.path() + "/vectors"));
    auto table = MUST(store.create_table("bulk"));
    const auto start = Clock_::now();
    MUST(table.merge(d.rows));
    merge_s = seconds_since(start);
    const auto indexing = Clock_::now();
    MUST(table.create_index(search_index_options()));
    index_s = seconds_since(indexing);
  }
  state.counters["merge_s"] = merge_s;
  state.counters["index_s"] = index_s;
}

BENCHMARK(BM_ReplayResetSpace)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulkMerge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvale::semantic_service
