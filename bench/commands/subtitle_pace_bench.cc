// subtitle_pace's catalogue reads (polled every 5 s) on 100,000 tracks with
// a pending library-wide request and one explicit track still waiting,
// against the bare active-bulk test statement in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "bench_catalogue.h"
#include "commands/translation/subtitle_pace.h"
#include "jobs/lease/queue_predicates.h"
#include "storage/statement.h"

namespace corvale::commands::translation {
namespace {

constexpr int kTracks = 100'000;

sqlite3* library() {
  static sqlite3* db = [] {
    const std::string folder = bench::catalogue_folder("corvale-bench-subtitle-pace");
    const std::string path = folder + "/pace.sqlite";
    std::filesystem::remove(path);
    sqlite3* made = bench::create_script_catalogue(path);
    bench::must(made, "BEGIN");
    bench::must(made, bench::count_to(kTracks / 10) +
                          "INSERT INTO work(id,title) SELECT i,'w'||i FROM n");
    bench::must(made, "INSERT INTO app_setting VALUES('subtitles.bulk_ms','900',1)");
    bench::must(made, bench::count_to(kTracks) +
                          "INSERT INTO media_item(id,work_id,kind,title,normalized_title,"
                          "created_ms,updated_ms,subtitle_wanted,subtitle_wanted_ms) SELECT i,"
                          "(i-1)/10+1,'audio','t','t',0,0,1,CASE WHEN i=" +
                          std::to_string(kTracks) + " THEN 1000 ELSE 900 END FROM n");
    bench::must(made, "COMMIT");
    bench::must(made, "ANALYZE");
    return made;
  }();
  return db;
}

void BM_PaceFacts(benchmark::State& state) {
  sqlite3* db = library();
  for (auto _ : state) {
    auto facts = requests::read_pace_facts(db);
    if (!facts || !facts->library_wide || facts->background_only) {
      state.SkipWithError("unexpected pace facts");
      return;
    }
    benchmark::DoNotOptimize(facts);
  }
}
BENCHMARK(BM_PaceFacts)->Unit(benchmark::kMillisecond);

void BM_BareActiveBulk(benchmark::State& state) {
  sqlite3* db = library();
  const std::string sql = "SELECT " + std::string(jobs::bulk_active_clause);
  for (auto _ : state) {
    auto st = storage::Statement::prepare(db, sql);
    if (!st || !st->step().value_or(false)) {
      state.SkipWithError("active-bulk test failed");
      return;
    }
    benchmark::DoNotOptimize(st->boolean(0));
  }
}
BENCHMARK(BM_BareActiveBulk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::commands::translation
