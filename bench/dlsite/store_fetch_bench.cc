// A store fetch over 10,000 works, each with a present primary file and a
// stored 'ok' answer not yet attached to it (a circle and one voice actor):
// the first selection, the cache pass (one apply per code, each in its own
// savepoint as the writer's transactions would be), the second selection,
// the classification under `refresh` (every code queued) and the queue
// writes in batches of 500. Beside it in the same run, the two selections
// alone. Every iteration is rolled back, so each starts from the same
// catalogue, made in memory.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/clock.h"
#include "bench_catalogue.h"
#include "dlsite/fetch_select.h"
#include "dlsite/product.h"
#include "dlsite/store_heal.h"

namespace bench {

using corvale::bench::count_to;
using corvale::bench::must;
namespace dlsite = corvale::dlsite;

constexpr int kWorks = 10'000;

sqlite3* fetch_catalogue() {
  static sqlite3* db = [] {
    sqlite3* made = corvale::bench::create_script_catalogue(":memory:");
    must(made, "PRAGMA foreign_keys=ON");
    must(made, "BEGIN");
    must(made, count_to(kWorks) +
                   "INSERT INTO work(title,rj_code) SELECT 'w','RJ0'||(1000000+i) FROM n");
    must(made, "INSERT INTO library_root(native_path,path_key,display_name) "
               "VALUES(X'2F00',X'2F00','lib')");
    must(made, "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) "
               "SELECT id,'audio','t','t',1,1 FROM work");
    must(made, "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
               "byte_size,mtime_ns) SELECT id,1,CAST('f'||id AS BLOB),CAST('f'||id AS BLOB),'f',"
               "1,1 FROM media_item");
    must(made, "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,circle_name,creators_json) "
               "SELECT rj_code,NULL,'ok',7,'Circle '||(id%50),json_array(json_object('role',"
               "'voice_actor','name','Voice '||(id%300))) FROM work");
    must(made, "COMMIT");
    return made;
  }();
  return db;
}

std::vector<dlsite::PickRow> pick(sqlite3* db) {
  auto rows = dlsite::pick_store_works(db, std::nullopt);
  if (!rows.ok() || rows->size() != static_cast<size_t>(kWorks)) std::abort();
  return std::move(rows).value();
}

void BM_StoreFetch(benchmark::State& state) {
  sqlite3* db = fetch_catalogue();
  const corvale::ManualClock clock;
  dlsite::FetchRequest request;
  request.refresh = true;
  for (auto _ : state) {
    must(db, "BEGIN");
    const std::vector<dlsite::PickRow> first = pick(db);
    for (const dlsite::PickRow& row : first) {
      if (!row.code || !dlsite::is_store_code(*row.code)) continue;
      must(db, "SAVEPOINT one");
      if (!dlsite::apply_stored_product(db, *row.code, false, clock).ok()) std::abort();
      must(db, "RELEASE one");
    }
    const dlsite::Classified sorted =
        dlsite::classify_picks(pick(db), request, clock.now_ms());
    if (sorted.entries.size() != static_cast<size_t>(kWorks)) std::abort();
    for (size_t start = 0; start < sorted.entries.size(); start += dlsite::kEnqueueBatch) {
      const size_t end = std::min(sorted.entries.size(), start + dlsite::kEnqueueBatch);
      const std::vector<dlsite::QueueEntry> batch(
          sorted.entries.begin() + static_cast<std::ptrdiff_t>(start),
          sorted.entries.begin() + static_cast<std::ptrdiff_t>(end));
      must(db, "SAVEPOINT batch");
      if (!dlsite::enqueue_store_codes(db, batch, clock.now_ms()).ok()) std::abort();
      must(db, "RELEASE batch");
    }
    must(db, "ROLLBACK");
  }
  state.counters["works"] = kWorks;
}
BENCHMARK(BM_StoreFetch)->Unit(benchmark::kMillisecond);

void BM_StoreFetchSelectionsOnly(benchmark::State& state) {
  sqlite3* db = fetch_catalogue();
  for (auto _ : state) {
    benchmark::DoNotOptimize(pick(db));
    benchmark::DoNotOptimize(pick(db));
  }
}
BENCHMARK(BM_StoreFetchSelectionsOnly)->Unit(benchmark::kMillisecond);

}  // namespace bench
