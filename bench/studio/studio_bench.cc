// The studio's reads over a large catalogue: 200 works of 10 transcribed
// tracks with 500 speech spans each (5,000 lines a work, a million spans),
// one project a work, a machine translation on every other line and 100
// edits a project. The project list is measured against the bare span
// listing run once per project on one lease, which is the floor the list's
// per-project counts cannot go below; one project's lines are measured
// against the bare listing of its work (the two lookups a line are the
// added cost).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "studio/lines.h"
#include "studio/projects.h"
#include "studio/qa.h"
#include "studio/span_listing.h"
#include "support/await_task.h"

namespace {

using corvale::Result;
using corvale::storage::Statement;
using corvale::storage::StorageError;
using corvale::testing::await_on_runtime;

constexpr int kWorks = 200;
constexpr int kTracksPerWork = 10;
constexpr int kSpansPerTrack = 500;

std::string build_catalogue() {
  const std::string path = corvale::bench::catalogue_folder("corvale-studio") + "/studio.sqlite";
  if (std::filesystem::exists(path)) return path;
  sqlite3* db = corvale::bench::create_script_catalogue(path);
  using corvale::bench::count_to;
  using corvale::bench::must;
  must(db, "BEGIN");
  must(db,
       "INSERT INTO library_root(native_path,path_key,display_name) VALUES(X'2F',X'2F','r');"
       "INSERT INTO processor VALUES('p','whisper','m','r',NULL,'MIT','{}')");
  must(db, count_to(kWorks) + "INSERT INTO work(id,title) SELECT i,'Work '||i FROM n");
  must(db, count_to(kWorks * kTracksPerWork) +
               "INSERT INTO media_item(id,work_id,kind,title,normalized_title,track_number,"
               "created_ms,updated_ms) SELECT i,(i-1)/" +
               std::to_string(kTracksPerWork) + "+1,'audio','Track '||i,'t',(i-1)%" +
               std::to_string(kTracksPerWork) + "+1,1,1 FROM n");
  must(db,
       "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,byte_size,"
       "mtime_ns) SELECT id,id,1,CAST('f'||id AS BLOB),CAST('k'||id AS BLOB),'f',1,0 FROM "
       "media_item");
  must(db,
       "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,config_digest,"
       "provider,precision,active,completed_ms,elapsed_ms) SELECT id,id,1,'asr/chunk-000000','p',"
       "'d','cpu','f32',1,1,1 FROM file_entry");
  must(db, count_to(kWorks * kTracksPerWork * kSpansPerTrack) +
               "INSERT INTO analysis_span(id,run_id,ordinal,kind,start_ms,end_ms,text) SELECT i,"
               "(i-1)/" +
               std::to_string(kSpansPerTrack) + "+1,(i-1)%" + std::to_string(kSpansPerTrack) +
               ",'speech',((i-1)%" + std::to_string(kSpansPerTrack) + ")*1000,((i-1)%" +
               std::to_string(kSpansPerTrack) + ")*1000+900,'line '||i FROM n");
  must(db,
       "INSERT INTO transcript_translation SELECT id,'en','m1','text '||id,1 FROM analysis_span "
       "WHERE id%2=0");
  must(db,
       "INSERT INTO subtitle_project(id,work_id,target_lang,rights,created_ms,updated_ms) SELECT "
       "id,id,'en','personal',1,id FROM work");
  must(db,
       "INSERT INTO subtitle_edit(project_id,span_id,text,updated_ms) SELECT p.id,s.id,'e',1 FROM "
       "subtitle_project p JOIN analysis_span s ON s.run_id=(p.id-1)*" +
           std::to_string(kTracksPerWork) + "+1 WHERE s.ordinal<100");
  must(db, "COMMIT");
  must(db, "ANALYZE");
  sqlite3_close(db);
  return path;
}

const corvale::storage::Storage& catalogue() {
  static corvale::storage::Storage s = [] {
    auto opened = corvale::storage::open_storage(build_catalogue(), {});
    if (!opened.ok()) std::abort();
    return std::move(opened).value();
  }();
  return s;
}

void BM_StudioList(benchmark::State& state) {
  const auto& s = catalogue();
  for (auto _ : state) {
    auto r = await_on_runtime(corvale::studio::list(s));
    if (!r.ok() || r->size() != kWorks || r->front().lines != kTracksPerWork * kSpansPerTrack)
      state.SkipWithError("list failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_StudioList)->Unit(benchmark::kMillisecond);

// The floor: the span listing alone, once per project, on one lease.
void BM_BareSpanListingPerProject(benchmark::State& state) {
  const auto& s = catalogue();
  for (auto _ : state) {
    auto read = corvale::storage::read_on_lease(
        s, "bench::span_listing", [](sqlite3* db) -> Result<int64_t, StorageError> {
          auto st = TRY(Statement::prepare(db, corvale::studio::kSpanListingSql));
          int64_t rows = 0;
          for (int work = 1; work <= kWorks; ++work) {
            st.reset();
            st.bind(1, int64_t{work});
            while (TRY(st.step())) ++rows;
          }
          return rows;
        });
    auto r = await_on_runtime(std::move(read));
    if (!r.ok() || *r != int64_t{kWorks} * kTracksPerWork * kSpansPerTrack)
      state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BareSpanListingPerProject)->Unit(benchmark::kMillisecond);

void BM_StudioLines(benchmark::State& state) {
  const auto& s = catalogue();
  for (auto _ : state) {
    auto r = await_on_runtime(corvale::studio::lines(s, 1));
    if (!r.ok() || r->size() != kTracksPerWork * kSpansPerTrack)
      state.SkipWithError("lines failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_StudioLines)->Unit(benchmark::kMillisecond);

void BM_BareSpanListingOneWork(benchmark::State& state) {
  const auto& s = catalogue();
  for (auto _ : state) {
    auto read = corvale::storage::read_on_lease(
        s, "bench::span_listing", [](sqlite3* db) -> Result<int64_t, StorageError> {
          auto st = TRY(Statement::prepare(db, corvale::studio::kSpanListingSql));
          st.bind(1, int64_t{1});
          int64_t rows = 0;
          while (TRY(st.step())) ++rows;
          return rows;
        });
    auto r = await_on_runtime(std::move(read));
    if (!r.ok() || *r != kTracksPerWork * kSpansPerTrack) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BareSpanListingOneWork)->Unit(benchmark::kMillisecond);

// QA over 20,000 lines and 500 glossary terms, against one qa_normalize
// pass over the same sources and texts (the floor of the checks).
struct QaInput {
  std::vector<corvale::studio::QaLine> lines;
  std::vector<corvale::studio::GlossaryPair> glossary;
};

const QaInput& qa_input() {
  static const QaInput input = [] {
    QaInput in;
    for (int i = 0; i < 20000; ++i)
      in.lines.push_back({i, i / 500, (i % 500) * 2000, (i % 500) * 2000 + 1500,
                          "\xE3\x81\x8A\xE5\xA7\x89\xE3\x81\xA1\xE3\x82\x83\xE3\x82\x93 " +
                              std::to_string(i % 700) + " Name" + std::to_string(i % 50),
                          "Big sister number " + std::to_string(i % 700) + " says hello"});
    for (int t = 0; t < 500; ++t)
      in.glossary.emplace_back("Name" + std::to_string(t), "Target" + std::to_string(t));
    return in;
  }();
  return input;
}

void BM_CheckSubtitleLines(benchmark::State& state) {
  const QaInput& in = qa_input();
  for (auto _ : state) {
    auto issues = corvale::studio::check_subtitle_lines(in.lines, "en", in.glossary);
    benchmark::DoNotOptimize(issues);
  }
}
BENCHMARK(BM_CheckSubtitleLines)->Unit(benchmark::kMillisecond);

void BM_QaNormalizePass(benchmark::State& state) {
  const QaInput& in = qa_input();
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& line : in.lines)
      bytes += corvale::studio::qa_normalize(line.source).size() +
               corvale::studio::qa_normalize(line.text).size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_QaNormalizePass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
