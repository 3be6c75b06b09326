// The generate enqueues at library scale: 100k present primary videos in
// the steady state, every key already there (each file has its hash job and
// its phash-only job, done). Each iteration is one call on the engine's
// writer under the 50 ms budget (real clock): the enqueue of both hashes
// (requeue of failed and cancelled light jobs, stale sweep, skip-rule
// insert), the phash-only preparation (revive, sweep, phash-only insert),
// and, for comparison, a bare count over the same file and media join. The
// counters give the p50 and p99 in milliseconds and the calls over the
// budget. BM_GenerateSteadyStateFullCost runs the two enqueues under the
// long budget (500 ms), so that their whole cost is timed rather than cut
// off where the 50 ms budget rolls them back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "budget_timing.h"
#include "jobs/generate/generate_queue.h"
#include "scratch_dir.h"
#include "storage/connection.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "storage/writer_thread.h"

namespace bench {
namespace {

using namespace corvale;

constexpr int64_t kVideos = 100'000;
constexpr jobs::GenerateOptions kHashes{false, false, true, true, false, true};

std::string jobs_of(const jobs::GenerateOptions& o) {
  const std::string digest = jobs::generate_config_digest(o);
  return "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,priority,"
         "payload_json) SELECT 'generate:'||id||':1:" +
         digest + "',id,1,'generate','done',10,json_object('config_digest','" + digest +
         "','options',json('" + jobs::write_generate_options(o) + "')) FROM file_entry;";
}

storage::Storage& catalogue() {
  static const corvale::bench::ScratchDir dir("corvale-bench-generate-enqueue");
  static storage::Storage* made = [] {
    auto opened = storage::open_storage(dir.path() + "/catalog.sqlite", storage::StorageConfig{});
    if (!opened.ok()) die(storage::to_string(opened.error()));
    auto* s = new storage::Storage(std::move(opened).value());
    const std::string sql =
        "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F00',X'2F00',"
        "'lib');"
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<" +
        std::to_string(kVideos) +
        ") INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) "
        "SELECT i,'video','t','t',0,0 FROM c;"
        "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns) SELECT id,id,1,X'6100',CAST(id AS BLOB),'a',1,1 FROM media_item;" +
        jobs_of(kHashes) + jobs_of(jobs::kPhashOnlyOptions);
    auto built =
        storage::write_transaction(
            *s, [&](sqlite3* db) { return storage::exec_batch(db, sql); }, std::chrono::minutes(10))
            .wait();
    if (!built.ok()) die(storage::to_string(built.error()));
    return s;
  }();
  return *made;
}

constexpr std::string_view kBareCountSql =
    "SELECT count(*) FROM file_entry f JOIN media_item m ON m.id=f.media_id WHERE "
    "f.state='present' AND f.is_primary=1 AND m.kind IN ('video','image')";

Result<uint64_t, storage::StorageError> bare_count(sqlite3* db) {
  auto st = TRY(storage::Statement::cached(db, kBareCountSql));
  if (!TRY(st->step())) return uint64_t{0};
  return static_cast<uint64_t>(TRY(st->integer(0)));
}

void run_steady_state(benchmark::State& state, std::chrono::milliseconds budget) {
  storage::Storage& s = catalogue();
  const std::string digest = jobs::generate_config_digest(jobs::kPhashOnlyOptions);
  auto call = [&]() -> Result<uint64_t, storage::StorageError> {
    return storage::write_transaction(
               s,
               [which = state.range(0), &digest](sqlite3* db) -> Result<uint64_t, storage::StorageError> {
                 if (which == 0) return jobs::write_generate_enqueue(db, std::nullopt, kHashes, false, true);
                 if (which == 1) {
                   auto counts = TRY(jobs::write_similar_enqueue(db, digest));
                   return counts.revived + counts.inserted;
                 }
                 return bare_count(db);
               },
               budget)
        .wait();
  };
  timed(
      state, call,
      [](const storage::StorageError& e) { return e.is<storage::DeadlineExceeded>(); },
      [](const storage::StorageError& e) { return storage::to_string(e); });
}
void BM_GenerateSteadyState(benchmark::State& state) {
  run_steady_state(state, storage::kDefaultWriteBudget);
}
void BM_GenerateSteadyStateFullCost(benchmark::State& state) {
  run_steady_state(state, storage::kLongWriteBudget);
}
// 0: enqueue_generate's write; 1: prepare_similar's write; 2: the bare count.
BENCHMARK(BM_GenerateSteadyStateFullCost)
    ->ArgName("call")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateSteadyState)
    ->ArgName("call")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
