// One heal pass over 10,000 stored codes, each carried by its own work whose
// stored row is not linked yet and holds a circle and one voice actor: the
// relink of both tables, the pick (at most 5,000 codes) and one apply for
// each picked code, each in its own savepoint as the writer's transactions
// would be. Beside it in the same run, the two relink statements alone.
// Every iteration is rolled back, so each starts from the same catalogue,
// made in memory.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "base/clock.h"
#include "bench_catalogue.h"
#include "dlsite/store_heal.h"
#include "storage/statement.h"

namespace bench {

using corvale::bench::count_to;
using corvale::bench::must;

constexpr int kCodes = 10'000;

sqlite3* heal_catalogue() {
  static sqlite3* db = [] {
    sqlite3* made = nullptr;
    if (sqlite3_open(":memory:", &made) != SQLITE_OK) std::abort();
    for (int v = 1; v <= corvale::storage::kSchemaVersion; ++v)
      must(made, std::string(corvale::storage::schema_script(v)));
    must(made, "PRAGMA foreign_keys=ON");
    must(made, "BEGIN");
    must(made, count_to(kCodes) +
                   "INSERT INTO work(title,rj_code) SELECT 'w','RJ0'||(1000000+i) FROM n");
    must(made, "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) "
               "SELECT id,'audio','t','t',1,1 FROM work");
    must(made, "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,circle_name,creators_json) "
               "SELECT rj_code,NULL,'ok',7,'Circle '||(id%50),json_array(json_object('role',"
               "'voice_actor','name','Voice '||(id%300))) FROM work");
    must(made, "COMMIT");
    return made;
  }();
  return db;
}

void BM_HealPass(benchmark::State& state) {
  sqlite3* db = heal_catalogue();
  const corvale::ManualClock clock;
  for (auto _ : state) {
    must(db, "BEGIN");
    must(db, "SAVEPOINT relink");
    if (!corvale::dlsite::relink_store_rows(db).ok()) std::abort();
    must(db, "RELEASE relink");
    auto codes = corvale::dlsite::store::to_heal(db);
    if (!codes.ok() || codes->size() != corvale::dlsite::kHealLimit) std::abort();
    for (const std::string& code : *codes) {
      must(db, "SAVEPOINT one");
      if (!corvale::dlsite::apply_stored_product(db, code, false, clock).ok()) std::abort();
      must(db, "RELEASE one");
    }
    must(db, "ROLLBACK");
  }
  state.counters["codes"] = static_cast<double>(corvale::dlsite::kHealLimit);
}
BENCHMARK(BM_HealPass)->Unit(benchmark::kMillisecond);

void BM_RelinkOnly(benchmark::State& state) {
  sqlite3* db = heal_catalogue();
  for (auto _ : state) {
    must(db, "BEGIN");
    if (!corvale::dlsite::relink_store_rows(db).ok()) std::abort();
    must(db, "ROLLBACK");
  }
}
BENCHMARK(BM_RelinkOnly)->Unit(benchmark::kMillisecond);

}  // namespace bench
