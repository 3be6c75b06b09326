// The analysis commands on a large library: 200,000 present audio files
// with 500,000 jobs (an older transcript of every file, a job of the current
// configuration each, a translation of every other file; 60,000 failed).
// Measures analysis_failures and transcript_progress with and without a
// digest, and a library-wide retry, whose batches must each stay inside
// the writer's 50 ms budget (an overrun fails the run). The catalogue is
// ANALYZEd: with statistics the planner would otherwise drive the selection
// from the key index.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <memory>
#include <optional>
#include <string>

#include "bench_catalogue.h"
#include "jobs/media_queue/analysis_failures.h"
#include "commands/analysis/failed_analysis_retry.h"
#include "jobs/media_queue/failed_job_requeue.h"
#include "jobs/media_queue/transcript_progress.h"
#include "runtime/runtime.h"
#include "scratch_dir.h"
#include "storage/storage.h"

namespace corvale::commands {
using jobs::analysis_failures_db;
using jobs::kRetryBatch;
using jobs::requeue_failed_jobs_db;
using jobs::transcript_progress_db;

namespace {

constexpr int64_t kFiles = 200000;
const std::string kCurrent(64, 'a');
const std::string kOlder(64, 'b');

// The state a job of the current digest had before any retry: by file id,
// two in ten failed, two queued, the rest done; one translation in five failed.
const std::string kFailedAgain =
    "UPDATE job SET state='failed',attempts=3,error_code='boom' WHERE "
    "(stage='audio' AND json_extract(payload_json,'$.config_digest')='" +
    kCurrent + "' AND file_id%10<2) OR (stage='translate' AND file_id%10=0)";

bool exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool fill(const storage::Storage& s) {
  const std::string n = bench::count_to(kFiles);
  const std::string sql =
      "INSERT INTO library_root(id,native_path,path_key,display_name) "
      "VALUES(1,X'2F00',X'2F00','bench');" +
      n +
      "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms,"
      "subtitle_wanted) SELECT i,'audio','t','t',1,1,1 FROM n;"
      "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
      "byte_size,mtime_ns) SELECT id,id,1,CAST('f'||id AS BLOB),CAST('f'||id AS BLOB),"
      "'f'||id||'.mp3',1,1 FROM media_item;"
      "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) "
      "SELECT 'audio:'||id||':old',id,1,'audio','done',json_object('config_digest','" +
      kOlder +
      "') FROM file_entry;"
      "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) "
      "SELECT 'audio:'||id||':new',id,1,'audio',CASE WHEN id%10<4 THEN 'queued' ELSE 'done' "
      "END,json_object('config_digest','" +
      kCurrent +
      "') FROM file_entry;"
      "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) "
      "SELECT 'translate:'||id||':en',id,1,'translate','done' FROM file_entry WHERE id%2=0;" +
      kFailedAgain;
  auto r = storage::write_transaction(
               s,
               [sql](sqlite3* db) -> Result<bool, storage::StorageError> {
                 return exec(db, sql) && exec(db, "ANALYZE");
               },
               std::chrono::seconds(300))
               .wait();
  return r.ok() && *r;
}

// One catalogue for every benchmark of the run, removed at exit.
struct Library {
  bench::ScratchDir dir{"corvale-bench-analysis"};
  std::optional<storage::Storage> storage;
  Library() {
    auto s = storage::open_storage(dir.path() + "/catalog.sqlite", storage::StorageConfig{});
    if (s.ok() && fill(*s)) storage = std::move(s).value();
  }
};

Library& library() {
  static Library lib;
  return lib;
}

template <class Read>
void run_read(benchmark::State& state, Read read, std::optional<std::string> digest) {
  auto& lib = library();
  if (!lib.storage) {
    state.SkipWithError("fill failed");
    return;
  }
  for (auto _ : state) {
    auto r = read(lib.storage->read_pool(), digest);
    if (!r.ok()) {
      state.SkipWithError(storage::to_string(r.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_AnalysisFailures(benchmark::State& state) {
  run_read(state, &analysis_failures_db,
           state.range(0) ? std::optional<std::string>(kCurrent) : std::nullopt);
}
BENCHMARK(BM_AnalysisFailures)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_TranscriptProgress(benchmark::State& state) {
  run_read(state, &transcript_progress_db,
           state.range(0) ? std::optional<std::string>(kCurrent) : std::nullopt);
}
BENCHMARK(BM_TranscriptProgress)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Re-queues the 60,000 failed jobs; each iteration first fails them again.
void BM_RetryAll(benchmark::State& state) {
  auto& lib = library();
  if (!lib.storage) {
    state.SkipWithError("fill failed");
    return;
  }
  int64_t requeued = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto reset = storage::write_transaction(
                     *lib.storage,
                     [](sqlite3* db) -> Result<bool, storage::StorageError> {
                       return exec(db, kFailedAgain);
                     },
                     std::chrono::seconds(60))
                     .wait();
    state.ResumeTiming();
    if (!reset.ok() || !*reset) {
      state.SkipWithError("reset failed");
      return;
    }
    auto outcome = asio::co_spawn(runtime::task_executor(),
                                  requeue_failed_jobs_db(*lib.storage, kCurrent, std::nullopt),
                                  asio::use_future)
                       .get();
    if (outcome.error) {
      state.SkipWithError(storage::to_string(*outcome.error).c_str());
      return;
    }
    requeued = outcome.requeued;
  }
  state.counters["requeued"] = static_cast<double>(requeued);
  state.counters["batches"] = static_cast<double>((requeued + kRetryBatch - 1) / kRetryBatch + 1);
}
BENCHMARK(BM_RetryAll)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace corvale::commands
