// Claiming from a stage that has mostly finished: 10k and 100k jobs of one
// stage, nine in ten done (the files of earlier scans), the newest tenth
// queued. BM_ClaimProbe is one claim_probe_job a iteration (stage "scan",
// 50 ms write budget), BM_ClaimLink one claim_job of stage "catalog.link"
// (500 ms budget), both on the engine's writer and the real clock; the
// counters give the p50 and p99 of the claims in milliseconds and how many
// ran over the budget. A claim that reads the finished jobs grows with
// them; one that reads only the waiting jobs does not.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "budget_timing.h"
#include "jobs/lease/claim.h"
#include "jobs/probe/probe_queue.h"
#include "scan/path_blob.h"
#include "scratch_dir.h"
#include "sql_literal.h"
#include "storage/connection.h"
#include "storage/storage.h"

namespace bench {
namespace {

using namespace corvale;

constexpr int64_t kNow = 1'700'000'000'000;
const std::string kDigest(64, 'a');

const corvale::bench::ScratchDir& claim_scratch() {
  static const corvale::bench::ScratchDir dir("corvale-bench-probe-claim");
  return dir;
}


// One catalogue per stage and size: `jobs` files (images for
// "catalog.link") with one job of `stage` each, the first nine tenths done
// and the rest queued.
storage::Storage& catalogue(const std::string& stage, int64_t jobs) {
  static std::map<std::pair<std::string, int64_t>, storage::Storage> made;
  if (auto it = made.find({stage, jobs}); it != made.end()) return it->second;
  const std::string path =
      claim_scratch().path() + "/" + stage + std::to_string(jobs) + "/catalog.sqlite";
  const std::string kind = stage == "scan" ? "audio" : "image";
  auto opened = storage::open_storage(path, storage::StorageConfig{});
  if (!opened.ok()) die(storage::to_string(opened.error()));
  const std::string root = corvale::bench::sql_blob_literal(scan::encode_path_blob("/library"));
  const std::string n = std::to_string(jobs);
  // Every file has the same name; the claim only decodes it.
  const std::string file = corvale::bench::sql_blob_literal(scan::encode_path_blob("track.mp3"));
  const std::string sql =
      "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1," + root + "," +
      root +
      ",'lib');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
      n +
      ") INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) "
      "SELECT i,'" + kind + "','t','t',0,0 FROM n;"
      "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns) SELECT id,id,1," + file + ",CAST(id AS BLOB),'f',1,1 "
      "FROM media_item;"
      "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) "
      "SELECT '" + stage + ":'||id||':1',id,1,'" + stage + "',CASE WHEN id*10<=9*" + n +
      " THEN 'done' ELSE 'queued' END,'{\"config_digest\":\"" + kDigest +
      "\"}' FROM file_entry;";
  auto built = storage::write_transaction(
                   *opened,
                   [sql](sqlite3* db) -> Result<void, storage::StorageError> {
                     return storage::exec_batch(db, sql);
                   },
                   std::chrono::minutes(5))
                   .wait();
  if (!built.ok()) die(storage::to_string(built.error()));
  return made.emplace(std::pair{stage, jobs}, std::move(opened).value()).first->second;
}

void BM_ClaimProbe(benchmark::State& state) {
  storage::Storage& s = catalogue("scan", state.range(0));
  timed(
      state, [&] { return jobs::claim_probe_job(s, std::nullopt, "probe:1:2", kNow); },
      [](const storage::StorageError& e) { return e.is<storage::DeadlineExceeded>(); },
      [](const storage::StorageError& e) { return storage::to_string(e); });
}
BENCHMARK(BM_ClaimProbe)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ClaimLink(benchmark::State& state) {
  storage::Storage& s = catalogue("catalog.link", state.range(0));
  timed(
      state,
      [&] {
        return jobs::claim_job_async(s, "link:1:2", kDigest, "catalog.link", "image", kNow,
                                     60'000);
      },
      [](const jobs::JobLeaseError& e) {
        const auto* storage = e.get_if<jobs::JobLeaseError::Storage>();
        return storage && storage->error.is<storage::DeadlineExceeded>();
      },
      [](const jobs::JobLeaseError& e) { return jobs::to_string(e); });
}
BENCHMARK(BM_ClaimLink)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
