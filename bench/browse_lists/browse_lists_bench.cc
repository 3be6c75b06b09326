// The works list deep into a large library, and one transcript page of a
// long item, on in-memory catalogues built by the schema scripts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "jobs/analysis/transcript_list.h"
#include "catalog/works_list.h"
#include "storage/schema/scripts.h"

namespace {

using corvale::catalog::MediaFilterCondition;

void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n%s\n", message ? message : "", sql.c_str());
    std::abort();
  }
}

sqlite3* open_catalogue() {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  for (int v = 1; v <= corvale::storage::kSchemaVersion; ++v)
    exec(db, std::string(corvale::storage::schema_script(v)));
  return db;
}

// 20000 works of 5 media items each (a cover and four tracks), 100000 media.
sqlite3* large_library() {
  sqlite3* db = open_catalogue();
  exec(db, "BEGIN");
  exec(db,
       "INSERT INTO library_root(native_path,path_key,display_name) VALUES(X'2F00',X'2F00','r')");
  exec(db,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<20000) "
       "INSERT INTO work(id,title,release_date) SELECT i,'Work '||i,"
       "CASE WHEN i%3=0 THEN NULL ELSE printf('20%02d-01-01',i%25) END FROM n");
  exec(db,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000) "
       "INSERT INTO media_item(id,work_id,kind,title,normalized_title,role,track_number,"
       "created_ms,updated_ms) SELECT i,(i-1)/5+1,CASE WHEN i%5=1 THEN 'image' ELSE 'audio' END,"
       "'m'||i,'m'||i,CASE WHEN i%5=1 THEN 'cover' ELSE 'track' END,"
       "CASE WHEN i%5=1 THEN NULL ELSE (i-1)%5 END,i,i FROM n");
  exec(db,
       "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
       "mtime_ns) SELECT id,1,CAST('W'||work_id||'/f'||id AS BLOB),CAST('k'||id AS BLOB),"
       "'f'||id,1,0 FROM media_item");
  exec(db, "COMMIT");
  return db;
}

void BM_ListWorksAtOffset10000(benchmark::State& state) {
  sqlite3* db = large_library();
  corvale::records::MediaFilter filter;
  if (state.range(0) == 1) filter.sort = "release_desc";
  const MediaFilterCondition cond{
      "EXISTS(SELECT 1 FROM file_entry pf WHERE pf.media_id=m.id AND pf.is_primary=1 AND "
      "pf.state='present')",
      {}};
  for (auto _ : state) {
    auto page = corvale::catalog::list_works_page(db, filter, cond, 10000, 50);
    if (!page.ok() || page->items.size() != 50) state.SkipWithError("list_works failed");
    benchmark::DoNotOptimize(page);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_ListWorksAtOffset10000)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"release_desc"})
    ->Unit(benchmark::kMillisecond);

void BM_ListTranscript5000Lines(benchmark::State& state) {
  sqlite3* db = open_catalogue();
  exec(db, "BEGIN");
  exec(db,
       "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
       "VALUES('asr','whisper','asr','1','MIT','{}')");
  exec(db,
       "INSERT INTO library_root(native_path,path_key,display_name) VALUES(X'2F00',X'2F00','r')");
  exec(db,
       "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
       "VALUES('audio','a','a',1,1)");
  exec(db,
       "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
       "mtime_ns) VALUES(1,1,X'6100',X'6100','a',1,0)");
  exec(db,
       "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,"
       "provider,precision,completed_ms,elapsed_ms) VALUES(1,1,'asr/chunk-0','asr','d','cpu',"
       "'f32',1,0)");
  exec(db,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
       "INSERT INTO analysis_span(id,run_id,ordinal,kind,start_ms,end_ms,text) "
       "SELECT i,1,i,'speech',i*1000,i*1000+800,'spoken line number '||i FROM n");
  exec(db,
       "INSERT INTO transcript_translation(span_id,target_lang,model_revision,text,created_ms) "
       "SELECT id,'en','m+prompt2','translated '||id,1 FROM analysis_span");
  exec(db, "COMMIT");
  corvale::jobs::TranscriptArgs args;
  args.media_id = 1;
  args.limit = 64;
  args.targets = {"en"};
  if (state.range(0) == 1) args.query = "number 4999";
  auto query = corvale::jobs::prepare_transcript_query(args, "m+prompt2").value();
  for (auto _ : state) {
    auto page =
        corvale::jobs::list_transcript_page(db, query, corvale::jobs::whole_line_cue);
    if (!page.ok() || page->items.empty()) state.SkipWithError("list_transcript failed");
    benchmark::DoNotOptimize(page);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_ListTranscript5000Lines)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"search"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
