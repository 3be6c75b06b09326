// Applying one product's facts (8 voice actors with store ids, two of them
// matching persons by key, an illustrator, a writer, a circle and 12
// genres) to a work of 20 media items, with 1,000, 50,000 and 200,000
// persons in the catalogue (a quarter of them with an alias) and 2,000
// organizations; beside it in the same run, reading the person snapshot
// alone. Each iteration runs in a transaction that is rolled back, so every
// apply starts from the same catalogue. The catalogues are made in memory.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "base/clock.h"
#include "bench_catalogue.h"
#include "dlsite/creator_match.h"
#include "dlsite/store_facts.h"
#include "storage/statement.h"

namespace bench {

using corvale::bench::count_to;
using corvale::bench::must;

// An in-memory catalogue with `persons` persons, one work (id 1) with its
// media, and the organizations; kept for the program's life.
sqlite3* catalogue(int persons) {
  static std::map<int, sqlite3*> made;
  if (auto it = made.find(persons); it != made.end()) return it->second;
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
  for (int v = 1; v <= corvale::storage::kSchemaVersion; ++v)
    must(db, std::string(corvale::storage::schema_script(v)));
  must(db, "PRAGMA foreign_keys=ON");
  must(db, "BEGIN");
  must(db, count_to(persons) +
               "INSERT INTO contributor(name,kind,aliases_json) SELECT CASE i%2 WHEN 0 THEN "
               "'Person '||i ELSE '声優 '||i||' 号' END,'person',CASE i%4 WHEN 1 THEN "
               "json_array('さん'||i) ELSE '[]' END FROM n");
  must(db, count_to(2000) +
               "INSERT INTO organization(name,kind) SELECT 'サークル '||i,CASE i%3 WHEN 0 THEN "
               "'studio' ELSE 'circle' END FROM n");
  must(db, "INSERT INTO work(id,title,rj_code) VALUES(1,'w','RJ01000001')");
  must(db, count_to(20) +
               "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,"
               "updated_ms) SELECT 1,'audio','t','t',1,1 FROM n");
  must(db, "COMMIT");
  made.emplace(persons, db);
  return db;
}

corvale::dlsite::DlsiteProduct product() {
  corvale::dlsite::DlsiteProduct p;
  p.code = "RJ01000001";
  p.title = "作品";
  p.circle_name = "サークル 77";
  p.circle_id = "RG77";
  // Two voice actors match persons 2 and 3 by key.
  p.creators.push_back({"voice_actor", "person 2", "va-a"});
  p.creators.push_back({"voice_actor", "声優 3 号", "va-b"});
  for (int i = 0; i < 6; ++i)
    p.creators.push_back({"voice_actor", "新人 " + std::to_string(i), "va-n" + std::to_string(i)});
  p.creators.push_back({"illustrator", "絵師", std::nullopt});
  p.creators.push_back({"writer", "作家", "wr-1"});
  for (int i = 0; i < 12; ++i) p.genres.push_back("ジャンル" + std::to_string(i));
  return p;
}

void BM_ApplyStoreFacts(benchmark::State& state) {
  sqlite3* db = catalogue(static_cast<int>(state.range(0)));
  const auto p = product();
  const corvale::ManualClock clock;
  for (auto _ : state) {
    must(db, "BEGIN");
    auto applied = corvale::dlsite::apply_store_facts(db, 1, p, true, clock);
    if (!applied.ok() || !applied->changed) std::abort();
    must(db, "ROLLBACK");
  }
}
BENCHMARK(BM_ApplyStoreFacts)->Arg(1000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_PersonSnapshotAlone(benchmark::State& state) {
  sqlite3* db = catalogue(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto snapshot = corvale::dlsite::PersonSnapshot::load(db);
    if (!snapshot.ok() || snapshot->size() != static_cast<size_t>(state.range(0))) std::abort();
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_PersonSnapshotAlone)
    ->Arg(1000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

}  // namespace bench
