// The image-tagging enqueue at library scale: 100k present images, each
// with a done scan job at its revision. Each iteration is one call on the
// engine's writer under the 50 ms budget (real clock). Arg 0 measures the
// steady state, every file already has its tagging job (the statement looks
// at every file and inserts nothing); arg 1 a digest never seen, so each
// call inserts a full page of 256 jobs. The counters give the p50 and p99
// in milliseconds and the calls over the budget.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "jobs/vision/vision_enqueue.h"
#include "budget_timing.h"
#include "scratch_dir.h"
#include "storage/connection.h"
#include "storage/query_helpers.h"
#include "storage/storage.h"
#include "storage/writer_thread.h"

namespace bench {
namespace {

using namespace corvale;

constexpr int64_t kImages = 100'000;
const std::string kDigest(64, 'a');

storage::Storage& catalogue() {
  static const corvale::bench::ScratchDir dir("corvale-bench-vision-enqueue");
  static storage::Storage* made = [] {
    auto opened = storage::open_storage(dir.path() + "/catalog.sqlite", storage::StorageConfig{});
    if (!opened.ok()) die(storage::to_string(opened.error()));
    auto* s = new storage::Storage(std::move(opened).value());
    const std::string sql =
        "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F00',X'2F00',"
        "'lib');"
        "INSERT INTO app_setting(key,value_json,updated_ms) VALUES('vision.auto_tag','true',0);"
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<" +
        std::to_string(kImages) +
        ") INSERT INTO media_item(id,kind,title,normalized_title,role,created_ms,updated_ms) "
        "SELECT i,'image','t','t','cover',0,0 FROM c;"
        "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns) SELECT id,id,1,X'6100',CAST(id AS BLOB),'a',1,1 FROM media_item;"
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,priority) SELECT "
        "'scan:'||id,id,1,'scan','done',id%3 FROM file_entry;"
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,payload_json) SELECT "
        "'vision:wd14:'||id||':1:" +
        kDigest + "',id,1,'vision.wd14','{}' FROM file_entry;";
    auto built =
        storage::write_transaction(
            *s, [&](sqlite3* db) { return storage::exec_batch(db, sql); }, std::chrono::minutes(10))
            .wait();
    if (!built.ok()) die(storage::to_string(built.error()));
    return s;
  }();
  return *made;
}

void BM_EnqueueVision(benchmark::State& state) {
  storage::Storage& s = catalogue();
  int64_t fresh = 0;
  auto call = [&] {
    // A new digest per call when asked: every file is eligible again.
    std::string digest = kDigest;
    if (state.range(0)) {
      const std::string n = std::to_string(++fresh);
      digest = std::string(64 - n.size(), 'b') + n;
    }
    return storage::write_transaction(
               s,
               [digest](sqlite3* db) {
                 return jobs::enqueue_vision_jobs(db, digest, jobs::kVisionEnqueueLimit);
               },
               storage::kDefaultWriteBudget)
        .wait();
  };
  timed(
      state, call,
      [](const storage::StorageError& e) { return e.is<storage::DeadlineExceeded>(); },
      [](const storage::StorageError& e) { return storage::to_string(e); });
}
BENCHMARK(BM_EnqueueVision)
    ->ArgName("new_digest")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
