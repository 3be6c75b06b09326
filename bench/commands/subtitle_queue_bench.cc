// The subtitle panel's reads on a library of 100,000 tracks in 10,000 works
// (each with a present file, a finished transcript and 20 speech lines, so
// 2,000,000 spans), 500 works waiting explicitly (500 queue groups) and the
// rest in the library-wide request: subtitle_queue with limit 5 and 500,
// subtitle_summary {} and track_subtitle_states of one work, each on one
// plain connection, against the bare focus-queue statement (the floor the
// grouping and the per-group reads add to).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_catalogue.h"
#include "commands/translation/subtitle_counts.h"
#include "storage/statement.h"
#include "translation/requests/queue_fragments.h"
#include "translation/requests/queue_view.h"
#include "translation/requests/request_model.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;
namespace {

using requests::focus_queue_sql;
using requests::queue_order_sql;
using requests::QueueViewInput;
using requests::read_queue_view;

constexpr int kTracks = 100'000;
constexpr int kPerWork = 10;
constexpr int kExplicitWorks = 500;
constexpr int kSpansPerTrack = 20;

sqlite3* library() {
  static sqlite3* db = [] {
    const std::string folder = bench::catalogue_folder("corvale-bench-subtitle-queue");
    const std::string path = folder + "/queue.sqlite";
    std::filesystem::remove(path);
    sqlite3* made = bench::create_script_catalogue(path);
    bench::must(made, "PRAGMA foreign_keys=OFF");
    bench::must(made, "BEGIN");
    bench::must(made, bench::count_to(kTracks / kPerWork) +
                          "INSERT INTO work(id,title) SELECT i,'w'||i FROM n");
    bench::must(made, "INSERT INTO app_setting VALUES('subtitles.bulk_ms','900',1)");
    bench::must(made,
                "INSERT INTO app_setting VALUES('translation.ready_rule',"
                "'{\"targets\":[\"en\"],\"revision\":\"r1\"}',1)");
    bench::must(made, bench::count_to(kTracks) +
                          "INSERT INTO media_item(id,work_id,kind,role,title,normalized_title,"
                          "created_ms,updated_ms,track_number,subtitle_wanted,subtitle_wanted_ms) "
                          "SELECT i,(i-1)/" +
                          std::to_string(kPerWork) + "+1,'audio','track','t','t',0,0,(i-1)%" +
                          std::to_string(kPerWork) + "+1,1,CASE WHEN (i-1)/" +
                          std::to_string(kPerWork) + "<" + std::to_string(kExplicitWorks) +
                          " THEN 1000+(i-1)/" + std::to_string(kPerWork) + " ELSE 900 END FROM n");
    bench::must(made, "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,"
                      "display_name,byte_size,mtime_ns) SELECT id,id,1,CAST(id AS BLOB),"
                      "CAST(id AS BLOB),'f',1,1 FROM media_item");
    bench::must(made, "INSERT INTO job(id,idempotency_key,file_id,input_revision,stage,state) "
                      "SELECT id,'audio:'||id,id,1,'audio','done' FROM media_item");
    bench::must(made, "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,"
                      "config_digest,provider,precision,completed_ms,elapsed_ms) SELECT id,id,1,"
                      "'audio','p','d','cpu','f32',1,0 FROM media_item");
    bench::must(made, bench::count_to(kSpansPerTrack) +
                          "INSERT INTO analysis_span(run_id,ordinal,kind) SELECT r.id,n.i-1,"
                          "'speech' FROM analysis_run r,n");
    bench::must(made, "COMMIT");
    bench::must(made, "ANALYZE");
    return made;
  }();
  return db;
}

void BM_QueueView(benchmark::State& state) {
  sqlite3* db = library();
  const QueueViewInput input{1'700'000'000'000, 0, static_cast<uint32_t>(state.range(0)), false};
  for (auto _ : state) {
    auto view = read_queue_view(db, input);
    if (!view || view->waiting_works != kExplicitWorks) {
      state.SkipWithError("unexpected queue view");
      return;
    }
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_QueueView)->Arg(5)->Arg(500)->Unit(benchmark::kMillisecond);

// The floor: the focus-queue statement alone, its rows stepped.
void BM_BareFocusQueue(benchmark::State& state) {
  sqlite3* db = library();
  const std::string sql = "SELECT m.id,m.work_id," + std::string(requests::explicit_request_sql) +
                          " FROM media_item m LEFT JOIN media_item fm ON fm.id=?1 WHERE " +
                          focus_queue_sql() + " AND " + requests::subtitle_state_sql() +
                          "\nORDER BY " + queue_order_sql();
  for (auto _ : state) {
    auto st = storage::Statement::prepare(db, sql);
    if (!st) {
      state.SkipWithError("prepare failed");
      return;
    }
    st->bind(1, int64_t{0});
    int64_t rows = 0;
    while (st->step().value_or(false)) ++rows;
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_BareFocusQueue)->Unit(benchmark::kMillisecond);

void BM_SummaryWholeLibrary(benchmark::State& state) {
  sqlite3* db = library();
  for (auto _ : state) {
    auto summary = requests::read_subtitle_summary(db, requests::ScopeFilter{"1", {}, true});
    if (!summary || summary->tracks != kTracks) {
      state.SkipWithError("unexpected summary");
      return;
    }
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(BM_SummaryWholeLibrary)->Unit(benchmark::kMillisecond);

void BM_TrackStatesOfAWork(benchmark::State& state) {
  sqlite3* db = library();
  for (auto _ : state) {
    auto rows = requests::read_track_subtitle_states(db, 7);
    if (!rows || rows->size() != static_cast<size_t>(kPerWork)) {
      state.SkipWithError("unexpected track states");
      return;
    }
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_TrackStatesOfAWork)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvale::commands::translation
