// The translation stage at library scale: 200k present audio files of
// wanted media, half of them with a done audio job. One iteration of the
// insert benchmark is one full pass of the translate-job insert over every
// file id in batches of 400, each batch its own transaction as the stage
// runs it; the counters give the longest batch in milliseconds and how many
// batches ran over the 50 ms write budget. The first pass inserts 100k jobs,
// later passes find every key present (the steady state).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench_catalogue.h"
#include "storage/statement.h"
#include "translation/stage/config_digest.h"
#include "translation/stage/translate_job_insert.h"

namespace corvale::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kFiles = 200'000;
constexpr int kBatch = 400;
const std::string kRevision = "r+prompt2";

sqlite3* insert_catalogue() {
  static sqlite3* db = [] {
    const std::string path = catalogue_folder("corvale-bench-translation") + "/insert.sqlite";
    sqlite3* made = create_script_catalogue(path);
    const std::string digest(64, 'a');
    must(made, "BEGIN");
    must(made,
         "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F00',"
         "X'2F00','lib')");
    must(made, count_to(kFiles) +
                   "INSERT INTO media_item(id,kind,title,normalized_title,subtitle_wanted,"
                   "created_ms,updated_ms) SELECT i,'audio','t','t',1,0,0 FROM n");
    must(made,
         "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
         "byte_size,mtime_ns) SELECT id,id,1,X'6100',CAST(id AS BLOB),'a',1,1 FROM media_item");
    must(made,
         "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) SELECT "
         "'audio:'||id||':1:" +
             digest + "',id,1,'audio','done','{}' FROM file_entry WHERE id%2=0 ORDER BY id");
    must(made, "COMMIT");
    return made;
  }();
  return db;
}

void BM_TranslateJobInsertFullPass(benchmark::State& state) {
  sqlite3* db = insert_catalogue();
  const auto digests = translation::stage::translation_target_digests(kRevision, {"ko"});
  double longest_ms = 0;
  int64_t over_budget = 0;
  uint64_t inserted = 0;
  for (auto _ : state) {
    for (int64_t after = 0; after < kFiles; after += kBatch) {
      const auto start = SteadyClock::now();
      must(db, "BEGIN IMMEDIATE");
      auto r = translation::stage::insert_translate_jobs(db, after, after + kBatch, kRevision,
                                                         digests, 0);
      if (!r.ok()) state.SkipWithError(storage::to_string(r.error()).c_str());
      must(db, "COMMIT");
      const double ms =
          std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
      longest_ms = std::max(longest_ms, ms);
      if (ms > 50) ++over_budget;
      if (r.ok()) inserted += *r;
    }
  }
  state.counters["longest_batch_ms"] = longest_ms;
  state.counters["batches_over_50ms"] = static_cast<double>(over_budget);
  state.counters["inserted"] = static_cast<double>(inserted);
}
BENCHMARK(BM_TranslateJobInsertFullPass)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace corvale::bench
