// The siglip enqueue in the steady state of every semantic pass: 25k, 50k
// and 100k present images that all have their job for the digest already, so a
// call from the start looks at its window of files and inserts nothing. Each iteration is one
// call on the engine's writer (real clock): BM_SiglipEnqueueSteadyState
// under the pass's 50 ms budget, BM_SiglipNotExistsProbe the statement's
// SELECT with its NOT EXISTS test alone (counting the files without a job),
// under a budget it cannot reach. The counters give the p50 and p99 in
// milliseconds and the calls the budget rolled back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "jobs/budget_timing.h"
#include "scratch_dir.h"
#include "semantic_service/runner/enqueue.h"
#include "storage/connection.h"
#include "storage/statement.h"
#include "storage/storage.h"

namespace bench {
namespace {

using namespace corvale;

const std::string kDigest(64, 'a');

constexpr const char* kProbeSql =
    "SELECT count(*) FROM file_entry f JOIN media_item m ON m.id=f.media_id "
    "WHERE m.kind IN ('image','video') AND f.state='present' "
    "AND NOT EXISTS(SELECT 1 FROM job j WHERE "
    "j.idempotency_key='siglip:'||f.id||':'||f.revision||':'||?1)";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_semantic_runner: %s\n", what.c_str());
  std::exit(1);
}

// The catalogue of `images` images, made on first use and kept.
storage::Storage& catalogue(int64_t images) {
  static const corvale::bench::ScratchDir dir("corvale-bench-siglip-enqueue");
  static std::map<int64_t, storage::Storage*> made;
  storage::Storage*& slot = made[images];
  if (slot) return *slot;
  slot = [images] {
    const std::string path = dir.path() + "/catalog-" + std::to_string(images) + ".sqlite";
    auto opened = storage::open_storage(path, storage::StorageConfig{});
    if (!opened.ok()) die(storage::to_string(opened.error()));
    auto* s = new storage::Storage(std::move(opened).value());
    const std::string sql =
        "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F00',X'2F00',"
        "'lib');"
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<" +
        std::to_string(images) +
        ") INSERT INTO media_item(id,kind,title,normalized_title,role,created_ms,updated_ms) "
        "SELECT i,'image','t','t','cover',0,0 FROM c;"
        "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns) SELECT id,id,1,X'6100',CAST(id AS BLOB),'a',1,1 FROM media_item;"
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,payload_json) SELECT "
        "'siglip:'||id||':'||revision||':" +
        kDigest + "',id,revision,'vision.siglip','{}' FROM file_entry;";
    auto built =
        storage::write_transaction(
            *s, [&](sqlite3* db) { return storage::exec_batch(db, sql); }, std::chrono::minutes(10))
            .wait();
    if (!built.ok()) die(storage::to_string(built.error()));
    return s;
  }();
  return *slot;
}

// Times `call` (a Result of the writer) per iteration; an over-budget error
// is counted, any other ends the program; `check` sees each value.
template <class Call, class Check>
void timed(benchmark::State& state, Call call, Check check) {
  ::bench::timed(
      state, std::move(call),
      [](const storage::StorageError& e) { return e.is<storage::DeadlineExceeded>(); },
      [](const storage::StorageError& e) -> std::string { die(storage::to_string(e)); },
      std::move(check), "over_budget");
}

// 25k, 50k and 100k images, 30 calls each, timed by hand.
void sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("images")
      ->Arg(25'000)
      ->Arg(50'000)
      ->Arg(100'000)
      ->Iterations(30)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

void BM_SiglipEnqueueSteadyState(benchmark::State& state) {
  storage::Storage& s = catalogue(state.range(0));
  timed(
      state,
      [&] {
        return storage::write_transaction(
                   s,
                   [](sqlite3* db) { return semantic_service::enqueue_siglip_jobs(db, kDigest); },
                   std::chrono::milliseconds(50))
            .wait();
      },
      [](uint64_t inserted) {
        if (inserted != 0) die("the steady state inserted jobs");
      });
}
BENCHMARK(BM_SiglipEnqueueSteadyState)->Apply(sizes);

void BM_SiglipNotExistsProbe(benchmark::State& state) {
  storage::Storage& s = catalogue(state.range(0));
  timed(
      state,
      [&] {
        return storage::write_transaction(
                   s,
                   [](sqlite3* db) -> Result<int64_t, storage::StorageError> {
                     auto st = TRY(storage::Statement::prepare(db, kProbeSql));
                     st.bind(1, kDigest);
                     TRY(st.step());
                     return TRY(st.integer(0));
                   },
                   std::chrono::seconds(10))
            .wait();
      },
      [](int64_t missing) {
        if (missing != 0) die("files without their job");
      });
}
BENCHMARK(BM_SiglipNotExistsProbe)->Apply(sizes);

}  // namespace
}  // namespace bench
