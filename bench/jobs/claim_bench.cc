// Claiming audio jobs from a large queue: 200k and 1M due jobs over 50k
// media items (20 and 100 jobs per media item, every item wanted), with no
// subtitle focus and with the focus on a track in the middle of a work.
// Each iteration is one claim_job on the engine's writer (the 500 ms write
// budget applies, on the real clock); the counters give the p50 and p99 of
// the claims in milliseconds and how many ran over the budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "jobs/lease/claim.h"
#include "scan/path_blob.h"
#include "scratch_dir.h"
#include "sql_literal.h"
#include "storage/connection.h"
#include "storage/storage.h"

namespace bench {
namespace {

using namespace corvale;
using SteadyClock = std::chrono::steady_clock;

constexpr int64_t kMedia = 50'000;
constexpr int64_t kTracksPerWork = 10;
constexpr int64_t kNow = 1'700'000'000'000;
const std::string kDigest(64, 'a');

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_jobs: %s\n", what.c_str());
  std::exit(1);
}


const corvale::bench::ScratchDir& scratch() {
  static const corvale::bench::ScratchDir dir("corvale-bench-jobs");
  return dir;
}

// A catalogue with `jobs` due audio jobs spread evenly over kMedia wanted
// audio items in works of kTracksPerWork tracks. Built once per size.
storage::Storage& catalogue(int64_t jobs) {
  static std::map<int64_t, storage::Storage> made;
  if (auto it = made.find(jobs); it != made.end()) return it->second;
  const std::string path = scratch().path() + "/" + std::to_string(jobs) + "/catalog.sqlite";
  auto opened = storage::open_storage(path, storage::StorageConfig{});
  if (!opened.ok()) die(storage::to_string(opened.error()));
  storage::Storage s = std::move(opened).value();
  const std::string root =
      corvale::bench::sql_blob_literal(scan::encode_path_blob(scratch().path()));
  const std::string n = std::to_string(kMedia);
  const std::string per = std::to_string(kTracksPerWork);
  const std::string sql =
      "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1," + root + "," +
      root +
      ",'lib');"
      "WITH RECURSIVE w(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM w WHERE i<" +
      n + "/" + per +
      ") INSERT INTO work(id,title) SELECT i,'w'||i FROM w;"
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<" +
      n +
      ") INSERT INTO media_item(id,work_id,kind,title,normalized_title,role,disc_number,"
      "track_number,subtitle_wanted,subtitle_wanted_ms,created_ms,updated_ms) SELECT i,(i-1)/" +
      per + "+1,'audio','t','t','track',1,(i-1)%" + per + "+1,1,i,0,0 FROM c;" +
      "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns) SELECT id,id,1,X'6100',CAST(id AS BLOB),'a',1,1 FROM media_item;"
      "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM c WHERE i<" +
      std::to_string(jobs - 1) +
      ") INSERT INTO job(idempotency_key,file_id,input_revision,stage,payload_json) "
      "SELECT 'k'||i,i%" +
      n + "+1,1,'audio','{\"config_digest\":\"" + kDigest + "\"}' FROM c;";
  auto built =
      storage::write_transaction(
          s, [&](sqlite3* db) { return storage::exec_batch(db, sql); }, std::chrono::minutes(10))
          .wait();
  if (!built.ok()) die(storage::to_string(built.error()));
  return made.emplace(jobs, std::move(s)).first->second;
}

void BM_ClaimAudio(benchmark::State& state) {
  const int64_t jobs = state.range(0);
  const int64_t focus = state.range(1) ? kMedia / 2 + 3 : 0;
  storage::Storage& s = catalogue(jobs);
  std::vector<double> ms;
  int64_t over_budget = 0;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    auto r = jobs::claim_job_with_focus(s, jobs::ClaimScope::Any{}, focus, "bench", kDigest,
                                        "audio", "audio", kNow, 60'000);
    const double took =
        std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    state.SetIterationTime(took / 1000.0);
    ms.push_back(took);
    if (!r.ok()) {
      if (r.error().is<jobs::JobLeaseError::Storage>() &&
          r.error().get_if<jobs::JobLeaseError::Storage>()->error.is<storage::DeadlineExceeded>()) {
        ++over_budget;
      } else {
        state.SkipWithError(jobs::to_string(r.error()).c_str());
        break;
      }
    } else if (!*r) {
      state.SkipWithError("the queue ran dry");
      break;
    }
  }
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["over_500ms_budget"] = static_cast<double>(over_budget);
}

BENCHMARK(BM_ClaimAudio)
    ->ArgNames({"jobs", "focus"})
    ->Args({200'000, 0})
    ->Args({200'000, 1})
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
