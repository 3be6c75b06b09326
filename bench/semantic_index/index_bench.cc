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
constexpr int kCentres = 1024;

double seconds_since(Clock_::time_point t) {
  return std::chrono::duration<double>(Clock_::now() - t).count();
}

struct Data {
  bench::ScratchDir dir{"corvale-index-bench"};
  records::semantic::Config config;
  std::unique_ptr<storage::Storage> storage;
  std::vector<vs::VectorRow> rows;  // as the sync stores them
};

Result<void, storage::StorageError> write_catalogue(sqlite3* db, const std::string& space,
                                                    std::vector<vs::VectorRow>& rows) {
  TRY(storage::exec_batch(db,
                          "INSERT INTO library_root(id,native_path,path_key,display_name) "
                          "VALUES(1,x'2F00',x'2F00','root');"
                          "INSERT INTO processor(id,engine,model_name,model_revision,"
                          "license_spdx,manifest_json) VALUES('siglip','onnx','s','1','MIT','{}')"));
  std::mt19937_64 rng(20261220);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> centres(std::size_t(kCentres) * vs::kDimension);
  for (float& x : centres) x = normal(rng);
  std::uniform_int_distribution<int> pick(0, kCentres - 1);
  std::normal_distribution<float> noise(0.0f, 0.5f / std::sqrt(float(vs::kDimension)));

  auto media = TRY(storage::Statement::prepare(
      db, "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
          "VALUES('image','p','p',1,1)"));
  auto file = TRY(storage::Statement::prepare(
      db, "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
          "byte_size,mtime_ns) VALUES(?1,1,?2,?2,'p',1,1)"));
  auto run = TRY(storage::Statement::prepare(
      db, "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,"
          "provider,precision,completed_ms,elapsed_ms) VALUES(?1,1,'vision.siglip','siglip',"
          "'d','cpu','f32',1,1)"));
  auto embedding = TRY(storage::Statement::prepare(
      db, "INSERT INTO embedding(run_id,ordinal,space_id,dimension,dtype,vector) "
          "VALUES(?1,?2,?3,768,'f32',?4)"));
  storage::Blob bytes(vs::kVectorBytes);
  for (int f = 0; f < kFiles; ++f) {
    media.reset();
    TRY(media.run());
    const std::int64_t media_id = sqlite3_last_insert_rowid(db);
    file.reset();
    const std::string name = "f" + std::to_string(f);
    file.bind(1, media_id).bind_blob(2, std::string_view(name));
    TRY(file.run());
    run.reset();
    run.bind(1, sqlite3_last_insert_rowid(db));
    TRY(run.run());
    const std::int64_t run_id = sqlite3_last_insert_rowid(db);
    for (int e = 0; e < kPerFile; ++e) {
      std::vector<float> v(vs::kDimension);
      const float* c = centres.data() + std::size_t(pick(rng)) * vs::kDimension;
      double norm = 0;
      for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = c[i] / std::sqrt(float(vs::kDimension)) + noise(rng);
        norm += double(v[i]) * v[i];
      }
      for (float& x : v) x = float(x / std::sqrt(norm));
      std::memcpy(bytes.data(), v.data(), bytes.size());
      embedding.reset();
      embedding.bind(1, run_id).bind(2, std::int64_t{e}).bind(3, space).bind_blob(4, bytes);
      TRY(embedding.run());
      rows.push_back(vs::VectorRow{sqlite3_last_insert_rowid(db), media_id, std::move(v)});
    }
  }
  return {};
}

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
             [&](sqlite3* db) { return write_catalogue(db, space, out.rows); },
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
