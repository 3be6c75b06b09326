// list_smart_tags on a generated catalogue of 100000 media items (10000
// works, one primary file each), 1000000 tag_evidence rows (700000 image
// tagger findings, 300000 transcript findings, a tenth of them from
// inactive runs) and 50000 manual tag decisions (a tenth of them
// rejections of transcript tags). The catalogue is built once, with the
// migration scripts, before the first iteration.
//
//   bench_smart_tags
//   CORVALE_BENCH_DIR=/some/dir keeps the generated catalogue for reuse.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "bench_catalogue.h"
#include "catalog/smart_tags.h"

namespace {

using namespace corvale;
using bench::count_to;
using bench::must;

std::string generate() {
  const std::string path = bench::catalogue_folder("corvale-smart-tags") + "/smart-tags.sqlite";
  if (std::filesystem::exists(path)) return path;
  sqlite3* db = bench::create_script_catalogue(path);
  must(db, "BEGIN");
  must(db,
       "INSERT INTO library_root(id,native_path,path_key,display_name) "
       "VALUES(1,X'2F006C00',X'2F006C00','lib');"
       "INSERT INTO processor VALUES('p','native','m','r',NULL,'MIT','{}')");
  must(db, count_to(10'000) + "INSERT INTO work(id,title) SELECT i,'w'||i FROM n");
  // One item in twenty has no work; one file in fifty is missing.
  must(db, count_to(100'000) +
               "INSERT INTO media_item(id,work_id,kind,title,normalized_title,created_ms,"
               "updated_ms) SELECT i,CASE WHEN i%20=0 THEN NULL ELSE 1+i%10000 END,'audio','t',"
               "'t',1,1 FROM n");
  must(db,
       "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,byte_size,"
       "mtime_ns,state) SELECT id,id,1,CAST('m'||id AS BLOB),CAST('m'||id AS BLOB),'f',1,1,CASE "
       "WHEN id%50=0 THEN 'missing' ELSE 'present' END FROM media_item");
  // Tags 1-1000 wd14, 1001-1300 siglip, 1301-1800 transcript, 1801-3800 user.
  must(db, count_to(3800) +
               "INSERT INTO tag(id,namespace,canonical_key,display_name) SELECT i,CASE WHEN "
               "i<=1000 THEN 'wd14' WHEN i<=1300 THEN 'siglip' WHEN i<=1800 THEN 'transcript' "
               "ELSE 'user' END,'k'||i,'Tag '||i FROM n");
  must(db,
       "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,config_digest,"
       "provider,precision,active,completed_ms,elapsed_ms) SELECT id,id,1,'vision','p','d','cpu',"
       "'f32',1,1,0 FROM file_entry;"
       "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,config_digest,"
       "provider,precision,active,completed_ms,elapsed_ms) SELECT 100000+id,id,1,'audio','p','d',"
       "'cpu','f32',CASE WHEN id%10=0 THEN 0 ELSE 1 END,1,0 FROM file_entry");
  must(db,
       "WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT j+1 FROM k WHERE j<6) "
       "INSERT INTO tag_evidence(run_id,tag_id,confidence_bp,decision) SELECT r.id,"
       "1+(r.id*7+j*131)%1000,5000,'suggested' FROM analysis_run r,k WHERE r.stage='vision'");
  must(db,
       "WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT j+1 FROM k WHERE j<2) "
       "INSERT INTO tag_evidence(run_id,tag_id,confidence_bp,decision) SELECT r.id,"
       "1301+(r.id*3+j*97)%500,5000,CASE WHEN j=0 THEN 'accepted' ELSE 'suggested' END FROM "
       "analysis_run r,k WHERE r.stage='audio'");
  must(db, count_to(50'000) +
               "INSERT OR IGNORE INTO manual_tag(media_id,tag_id,accepted,updated_ms) SELECT "
               "1+(i*7)%100000,CASE WHEN i%10=0 THEN 1301+(i*3)%500 ELSE 1801+i%2000 END,CASE "
               "WHEN i%10=0 THEN 0 ELSE 1 END,1 FROM n");
  must(db, "COMMIT");
  must(db, "ANALYZE");
  sqlite3_close(db);
  return path;
}

void BM_ListSmartTags(benchmark::State& state) {
  const std::string path = generate();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // The cache and temporary store of every catalogue connection.
  must(db, "PRAGMA cache_size=-8192;PRAGMA temp_store=FILE");
  for (auto _ : state) {
    auto tags = catalog::list_smart_tags_db(db);
    if (!tags || tags->size() != catalog::kSmartTagLimit) {
      state.SkipWithError("list_smart_tags_db failed or listed too few tags");
      break;
    }
    benchmark::DoNotOptimize(tags);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_ListSmartTags)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
