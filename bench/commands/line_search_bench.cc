// search_lines_db on a generated catalogue of 2,000,000 speech spans
// (20,000 media items in 2,000 works, one active chunk run of 100 lines
// each) and 200,000 translations, with 1-, 2- and 5-character kana, kanji
// and ASCII search texts. The catalogue is built once, with the migration
// scripts, before the first iteration.
//
//   bench_line_search
//   CORVALE_BENCH_DIR=/some/dir keeps the generated catalogue for reuse.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "bench_catalogue.h"
#include "jobs/analysis/spoken_line_search.h"

namespace {

using namespace corvale;
using bench::count_to;
using bench::must;

// Writes a catalogue file whose rows follow from their ids alone, then times search_lines_db on
// it, one case per search text. Every case calls generate first, which returns at once if the file
// exists, so the build never falls inside a timed loop. The cases share that file but each opens
// its own read-only connection. Only the file's existence is checked: after a change to the SQL
// here, a kept file has to be deleted before the change shows.
std::string generate() {
  const std::string path = bench::catalogue_folder("corvale-line-search") + "/line-search.sqlite";
  if (std::filesystem::exists(path)) return path;
  sqlite3* db = bench::create_script_catalogue(path);
  // One transaction for all the inserts; otherwise each statement would commit on its own.
  must(db, "BEGIN");
  must(db,
       "INSERT INTO library_root(id,native_path,path_key,display_name) "
       "VALUES(1,X'2F006C00',X'2F006C00','lib');"
       "INSERT INTO processor VALUES('p','whisper','m','r',NULL,'MIT','{}')");
  must(db, count_to(2'000) + "INSERT INTO work(id,title) SELECT i,'w'||i FROM n");
  // Item i goes to work 1 + i%2000, so work 1 gets items 2000, 4000 up to 20000, ten in all. Every
  // tenth item is an image with the role cover, which makes 2,000 of them.
  must(db, count_to(20'000) +
               "INSERT INTO media_item(id,work_id,kind,title,normalized_title,role,created_ms,"
               "updated_ms) SELECT i,1+i%2000,CASE WHEN i%10=0 THEN 'image' ELSE 'audio' END,"
               "'t'||i,'t',CASE WHEN i%10=0 THEN 'cover' ELSE 'main' END,1,1 FROM n");
  must(db,
       "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,byte_size,"
       "mtime_ns) SELECT id,id,1,CAST('m'||id AS BLOB),CAST('m'||id AS BLOB),'f',1,1 "
       "FROM media_item");
  // Runs reuse the file id, which is also the media id. Images get a run as well, so their lines
  // are in the table too.
  must(db,
       "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,config_digest,"
       "provider,precision,active,completed_ms,elapsed_ms) SELECT id,id,1,'asr/chunk-0','p','d',"
       "'cpu','f32',1,1,0 FROM file_entry");
  // Lines mix kana, kanji and ASCII; a number keeps them apart.
  must(db,
       "WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT j+1 FROM k WHERE j<99) "
       "INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text) SELECT r.id,j,"
       "'speech',j*3000,j*3000+2500,CASE (r.id*7+j)%8 "
       "WHEN 0 THEN 'おはようございます、今日もよろしくね' "
       "WHEN 1 THEN '耳元でささやくよ、ゆっくり休んでね' "
       "WHEN 2 THEN 'ねえ、聞こえてる？もう少しこっちに来て' "
       "WHEN 3 THEN '日本語の文章を読み上げます' "
       "WHEN 4 THEN 'track note: relax and breathe slowly' "
       "WHEN 5 THEN 'あいうえお、かきくけこ' "
       "WHEN 6 THEN '雨の音が静かに響いている' "
       "ELSE 'hello, welcome back home' END||' '||(r.id*100+j) "
       "FROM analysis_run r,k");
  // Every tenth span of 2,000,000 is translated, which gives the 200,000 translations.
  must(db,
       "INSERT INTO transcript_translation(span_id,target_lang,model_revision,text,created_ms) "
       "SELECT id,'en','m1','translated line '||id,1 FROM analysis_span WHERE id%10=0");
  must(db, "COMMIT");
  // Runs after the rows are in, so the planner's statistics describe the full tables.
  must(db, "ANALYZE");
  sqlite3_close(db);
  return path;
}

void search(benchmark::State& state, const char* text) {
  const std::string path = generate();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // A negative cache size is in KiB, so the page cache is held to 8 MiB, and temporary tables and
  // sorts go to files instead of memory.
  must(db, "PRAGMA cache_size=-8192;PRAGMA temp_store=FILE");
  // Prepared once outside the loop, so the timing covers the search alone.
  const auto prepared = jobs::prepare_line_search(text, std::nullopt);
  for (auto _ : state) {
    auto hits = jobs::search_lines_db(db, *prepared);
    if (!hits) {
      state.SkipWithError("search_lines_db failed");
      break;
    }
    state.counters["rows"] = static_cast<double>(hits->size());
    benchmark::DoNotOptimize(hits);
  }
  sqlite3_close(db);
}

// Three of the eight line texts contain this character, about 750,000 spans, so this case has by
// far the most candidates.
BENCHMARK_CAPTURE(search, kana1, "ね")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(search, kana2, "ゆっ")->Unit(benchmark::kMillisecond)->Iterations(3);
// No generated line contains this text, so the case shows the cost of finding nothing; kanji5,
// ascii1 and ascii5 are misses too.
BENCHMARK_CAPTURE(search, kana5, "ぬるぬるぬ")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(search, kanji1, "音")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(search, kanji2, "日本")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(search, kanji5, "東京都庁舎")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(search, ascii1, "z")->Unit(benchmark::kMillisecond)->Iterations(3);
// Found in two of the texts, in "breathe" and in "hello".
BENCHMARK_CAPTURE(search, ascii2, "he")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(search, ascii5, "qwert")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
