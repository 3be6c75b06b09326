// The media queue at library scale: 100k wanted audio media in works of 10
// tracks, one present file and one queued audio job each, with a
// library-wide request in force. Each iteration of the write benchmarks is
// one call on the engine's writer under its 50 ms budget (real clock); the
// counters give the p50 and p99 in milliseconds and how many calls ran over
// the budget. The steady state is measured: nothing left to enqueue or sync,
// which is when the statements scan the most rows for the fewest changes.
// The catalogue is not ANALYZEd, as the program never runs ANALYZE.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jobs/media_queue/media_enqueue.h"
#include "jobs/media_queue/media_queries.h"
#include "jobs/media_queue/subtitle_controls.h"
#include "budget_timing.h"
#include "scratch_dir.h"
#include "storage/connection.h"
#include "storage/storage.h"

namespace bench {
namespace {

using namespace corvale;

constexpr int64_t kMedia = 100'000;
constexpr int64_t kNow = 1'700'000'000'000;
const std::string kDigest(64, 'a');
const std::string kOtherDigest(64, 'b');

// The catalogue in `dir`, with a queued job for every file whose id is in
// `jobs_where` (an SQL condition on `id`).
storage::Storage* make_catalogue(const corvale::bench::ScratchDir& dir,
                                 const std::string& jobs_where) {
    auto opened = storage::open_storage(dir.path() + "/catalog.sqlite", storage::StorageConfig{});
    if (!opened.ok()) die(storage::to_string(opened.error()));
    auto* s = new storage::Storage(std::move(opened).value());
    const std::string n = std::to_string(kMedia);
    const std::string sql =
        "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F00',X'2F00',"
        "'lib');"
        "INSERT INTO app_setting(key,value_json,updated_ms) VALUES('subtitles.bulk_ms','500',0);"
        "WITH RECURSIVE w(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM w WHERE i<" +
        n +
        "/10) INSERT INTO work(id,title) SELECT i,'w'||i FROM w;"
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<" +
        n +
        ") INSERT INTO media_item(id,work_id,kind,title,normalized_title,role,disc_number,"
        "track_number,subtitle_wanted,subtitle_wanted_ms,created_ms,updated_ms) SELECT "
        "i,(i-1)/10+1,'audio','t','t','track',1,(i-1)%10+1,1,CASE WHEN i%2 THEN 500 ELSE i END,"
        "0,0 FROM c;"
        "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns) SELECT id,id,1,X'6100',CAST(id AS BLOB),'a',1,1 FROM media_item;"
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,payload_json) SELECT "
        "'audio:'||id||':1:" +
        kDigest + "',id,1,'audio','{\"config_digest\":\"" + kDigest +
        "\"}' FROM file_entry WHERE " + jobs_where + " ORDER BY id;";
    auto built =
        storage::write_transaction(
            *s, [&](sqlite3* db) { return storage::exec_batch(db, sql); }, std::chrono::minutes(10))
            .wait();
    if (!built.ok()) die(storage::to_string(built.error()));
    return s;
}

storage::Storage& catalogue() {
  static const corvale::bench::ScratchDir dir("corvale-bench-media-queue");
  static storage::Storage* made = make_catalogue(dir, "1");
  return *made;
}

// The same with a job for the even file ids alone: half the wanted media
// still wait for theirs.
storage::Storage& half_queued_catalogue() {
  static const corvale::bench::ScratchDir dir("corvale-bench-media-queue-half");
  static storage::Storage* made = make_catalogue(dir, "id%2=0");
  return *made;
}

bool over_budget(const jobs::JobLeaseError& e) {
  const auto* s = e.get_if<jobs::JobLeaseError::Storage>();
  return s && s->error.is<storage::DeadlineExceeded>();
}

// Runs `call` (returning a Result) per iteration and reports the latency.
template <class Call>
void timed(benchmark::State& state, Call call) {
  ::bench::timed(state, std::move(call), over_budget,
               [](const jobs::JobLeaseError& e) { return jobs::to_string(e); });
}

// Each run keeps its windows across its calls, as the media supervisor does:
// the first call pays for the first form past its budget.
void BM_EnqueueAudio(benchmark::State& state) {
  storage::Storage& s = catalogue();
  const int64_t focus = state.range(0) ? kMedia / 2 + 3 : 0;
  jobs::AudioQueueWindows windows;
  timed(state,
        [&] { return jobs::enqueue_media_jobs_with(s, "audio", kDigest, focus, {}, windows); });
  state.counters["window"] = static_cast<double>(windows.window);
}
BENCHMARK(BM_EnqueueAudio)
    ->ArgName("focus")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One call is windowed passes, each its own write transaction, until every
// job id has been looked at with nothing to change: its time is all of them.
void BM_SyncAudioJobs(benchmark::State& state) {
  storage::Storage& s = catalogue();
  jobs::AudioQueueWindows windows;
  int64_t passes = 0;  // committed write transactions, over all calls
  timed(state, [&] {
    return jobs::sync_audio_jobs(s, {}, windows, [&](uint64_t) { ++passes; });
  });
  state.counters["passes_per_call"] =
      static_cast<double>(passes) / static_cast<double>(state.iterations());
  state.counters["window"] = static_cast<double>(windows.window);
}
// Passes over the half-queued catalogue (each iteration one call, as the
// media supervisor makes one a pass): `queued` counts the jobs the 30 calls
// inserted, each call at most one batch of 256 per window.
void BM_EnqueueAudioHalfQueued(benchmark::State& state) {
  storage::Storage& s = half_queued_catalogue();
  jobs::AudioQueueWindows windows;
  uint64_t queued = 0;
  ::bench::timed(
      state, [&] { return jobs::enqueue_media_jobs_with(s, "audio", kDigest, 0, {}, windows); },
      over_budget, [](const jobs::JobLeaseError& e) { return jobs::to_string(e); },
      [&](const jobs::MediaEnqueueCounts& counts) { queued += counts.inserted; });
  state.counters["queued"] = static_cast<double>(queued);
  state.counters["window"] = static_cast<double>(windows.window);
}
BENCHMARK(BM_EnqueueAudioHalfQueued)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SyncAudioJobs)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RequestOf(benchmark::State& state) {
  storage::Storage& s = catalogue();
  int64_t file = 0;
  timed(state, [&] { return jobs::request_of(s, (file++ % kMedia) + 1); });
}
BENCHMARK(BM_RequestOf)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Arg 0: the digest of the queued jobs (a match is found at once); 1: a
// digest no job carries (the whole queue is looked at).
void BM_FastWaiting(benchmark::State& state) {
  storage::Storage& s = catalogue();
  const std::string& digest = state.range(0) ? kOtherDigest : kDigest;
  timed(state, [&] { return jobs::fast_waiting(s, "audio", digest, 1, kNow); });
}
BENCHMARK(BM_FastWaiting)
    ->ArgName("no_match")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench
