// The translation queue steps at library scale: 100k present audio files,
// five translate jobs each (500k: four targets of the current revision and
// one of an old revision), nearly all done; 10k "ko" jobs queued, half the
// old revision's jobs cancelled by the configuration change.
//
// BM_WantedSyncPasses: one iteration takes 2000 media out of the wanted set,
// runs the wanted sync to its end (their 2000 queued jobs cancelled in
// passes of 256), puts them back and runs it again (the jobs requeued);
// every pass is its own transaction. The counters give the longest pass in
// milliseconds and the passes that ran over the 50 ms budget (the writer
// would have rolled those back).
// BM_WantedSyncIdle: the pass the stage runs when nothing needs changing.
// BM_QueueCounts: the three reads of the translation status.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_catalogue.h"
#include "bench_rows.h"
#include "storage/storage.h"
#include "translation/stage/queue_reads.h"
#include "translation/stage/queue_steps.h"

namespace corvale::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kQueueFiles = 100'000;
const std::string kQueueRevision = "r+prompt2";

// The catalogue, made once; `raw` is a connection of its own for the write
// passes, timed outside the writer so that a pass over budget is measured
// rather than cut off.
struct QueueCatalogue {
  storage::Storage storage;
  sqlite3* raw = nullptr;
};

QueueCatalogue& queue_catalogue() {
  static QueueCatalogue* made = [] {
    const std::string path = catalogue_folder("corvale-bench-translation") + "/queue.sqlite";
    sqlite3* db = create_script_catalogue(path);
    must(db, "BEGIN");
    must(db, kBenchRootSql);
    must(db, count_to(kQueueFiles) +
                 "INSERT INTO media_item(id,kind,title,normalized_title,subtitle_wanted,"
                 "created_ms,updated_ms) SELECT i,'audio','t','t',1,0,0 FROM n");
    must(db,
         "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
         "byte_size,mtime_ns) SELECT id,id,1,X'6100',CAST(id AS BLOB),'a',1,1 FROM media_item");
    int round = 0;
    for (const char* target : {"ko", "en", "zh", "zh-hant", "old"}) {
      const std::string t = target;
      const std::string rev = t == "old" ? "old+prompt2" : kQueueRevision;
      const std::string code = t == "old" ? "ko" : t;
      must(db,
           "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) "
           "SELECT 'translate:'||id||':1:'||id||':" +
               t + ":" + rev + "',id,1,'translate'," +
               (round == 0   ? "CASE WHEN id<=10000 THEN 'queued' ELSE 'done' END"
                : t == "old" ? "CASE WHEN id%2=0 THEN 'cancelled' ELSE 'done' END"
                             : "'done'") +
               ",json_object('config_digest','d','target','" + code + "','model_revision','" +
               rev + "','audio_job',id) FROM file_entry ORDER BY id");
      ++round;
    }
    // Some failures for the last-error read.
    must(db, "UPDATE job SET state='failed',error_code='worker_crash' WHERE id%997=0");
    must(db, "COMMIT");
    sqlite3_close(db);
    auto opened = storage::open_storage(path, storage::StorageConfig{});
    if (!opened.ok()) {
      std::fprintf(stderr, "%s\n", storage::to_string(opened.error()).c_str());
      std::abort();
    }
    auto* out = new QueueCatalogue{std::move(opened).value(), nullptr};
    if (sqlite3_open(path.c_str(), &out->raw) != SQLITE_OK) std::abort();
    must(out->raw, "PRAGMA busy_timeout=5000");
    return out;
  }();
  return *made;
}

struct PassTimes {
  double longest_ms = 0;
  int64_t over_budget = 0;
  int64_t passes = 0;
};

// Runs passes until one changes fewer than 256 jobs, each in its own
// BEGIN IMMEDIATE ... COMMIT as the writer runs it.
void run_sync(benchmark::State& state, sqlite3* db, PassTimes& times) {
  for (;;) {
    const auto start = SteadyClock::now();
    must(db, "BEGIN IMMEDIATE");
    auto pass = translation::stage::wanted_sync_pass(db);
    must(db, "COMMIT");
    const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    times.longest_ms = std::max(times.longest_ms, ms);
    if (ms > 50) ++times.over_budget;
    ++times.passes;
    if (!pass.ok()) {
      state.SkipWithError(storage::to_string(pass.error()).c_str());
      return;
    }
    if (*pass < translation::stage::kWantedSyncBatch) return;
  }
}

void report(benchmark::State& state, const PassTimes& times) {
  state.counters["longest_pass_ms"] = times.longest_ms;
  state.counters["passes_over_50ms"] = static_cast<double>(times.over_budget);
  state.counters["passes"] = static_cast<double>(times.passes);
}

void BM_WantedSyncPasses(benchmark::State& state) {
  sqlite3* db = queue_catalogue().raw;
  PassTimes times;
  for (auto _ : state) {
    must(db, "UPDATE media_item SET subtitle_wanted=0 WHERE id<=2000");
    run_sync(state, db, times);
    must(db, "UPDATE media_item SET subtitle_wanted=1 WHERE id<=2000");
    run_sync(state, db, times);
  }
  report(state, times);
}
BENCHMARK(BM_WantedSyncPasses)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WantedSyncIdle(benchmark::State& state) {
  sqlite3* db = queue_catalogue().raw;
  PassTimes times;
  for (auto _ : state) run_sync(state, db, times);
  report(state, times);
}
BENCHMARK(BM_WantedSyncIdle)->Unit(benchmark::kMillisecond);

void BM_QueueCounts(benchmark::State& state) {
  const storage::Storage& s = queue_catalogue().storage;
  for (auto _ : state) {
    auto r = translation::stage::counts(s.read_pool(), kQueueRevision, R"(["ko","en"])");
    if (!r.ok()) state.SkipWithError(storage::to_string(r.error()).c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_QueueCounts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::bench
