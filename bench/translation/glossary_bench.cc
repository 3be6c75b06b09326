// The glossary loads of one work's hints in a 100k-media catalogue (10k works
// of 10 tracks, a file each, credits, evidence, a store row and 3,000
// glossary terms), all four loaders per iteration; and build_hint_terms for
// 32 kana names with a few glossary pairs; one WorkHints::load of a track
// of that work for Korean, through the storage engine; and
// apply_glossary_to_line with 32 terms over 10k line pairs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_catalogue.h"
#include "bench_rows.h"
#include "storage/storage.h"
#include "support/await_task.h"
#include "translation/glossary/apply_glossary.h"
#include "translation/glossary/glossary_loaders.h"
#include "translation/glossary/hint_terms.h"
#include "translation/glossary/work_hints.h"

namespace corvale::bench {
namespace {

constexpr int kMedia = 100'000;
constexpr int64_t kWork = 4'321;

std::string glossary_catalogue_path() {
  return catalogue_folder("corvale-bench-translation") + "/glossary.sqlite";
}

sqlite3* glossary_catalogue() {
  static sqlite3* db = [] {
    const std::string path = glossary_catalogue_path();
    sqlite3* made = create_script_catalogue(path);
    must(made, "BEGIN");
    must(made, std::string(kBenchRootSql) +
                   "INSERT INTO organization(id,name,kind) VALUES(1,'サークル','circle')");
    must(made, count_to(kMedia / 10) +
                   "INSERT INTO work(id,title,organization_id) SELECT i,'作品'||i,1 FROM n");
    must(made, count_to(kMedia) +
                   "INSERT INTO media_item(id,work_id,kind,title,normalized_title,track_number,"
                   "created_ms,updated_ms) SELECT i,(i-1)/10+1,'audio','トラック'||i,'t',"
                   "(i-1)%10+1,0,0 FROM n");
    must(made,
         "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
         "byte_size,mtime_ns) SELECT id,id,1,X'61002E006D00700033',CAST(id AS BLOB),'a',1,1 "
         "FROM media_item");
    must(made, count_to(40) +
                   "INSERT INTO contributor(id,name,kind) SELECT i,'声優'||char(12354+i),'person' "
                   "FROM n");
    must(made,
         "INSERT INTO work_credit(work_id,contributor_id,role) SELECT w.id,c.id,"
         "CASE WHEN c.id%2 THEN 'voice_actor' ELSE 'character' END FROM work w, "
         "contributor c WHERE c.id<=4");
    must(made, count_to(3000) +
                   "INSERT INTO glossary_term(scope,scope_id,target_lang,source,target) SELECT "
                   "CASE i%3 WHEN 0 THEN 'global' WHEN 1 THEN 'work' ELSE 'circle' END,"
                   "CASE i%3 WHEN 1 THEN i%10000+1 WHEN 2 THEN 1 ELSE 0 END,'ko','語'||i,'어'||i "
                   "FROM n");
    must(made,
         "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title,circle_name,"
         "creators_json) VALUES('RJ01004321'," +
             std::to_string(kWork) +
             ",'ok',1,'題','サークル','[{\"role\":\"voice_actor\",\"name\":\"田中\"}]')");
    must(made, "COMMIT");
    return made;
  }();
  return db;
}

void BM_WorkHintsLoads(benchmark::State& state) {
  sqlite3* db = glossary_catalogue();
  for (auto _ : state) {
    auto pairs = translation::load_glossary_pairs(db, kWork, "ko");
    auto names = translation::load_credit_names(db, kWork);
    auto hints = translation::load_hint_glossary_names(db, kWork);
    auto texts = translation::load_work_texts(db, kWork);
    if (!pairs.ok() || !names.ok() || !hints.ok() || !texts.ok()) {
      state.SkipWithError("a load failed");
    }
    benchmark::DoNotOptimize(texts);
  }
}
BENCHMARK(BM_WorkHintsLoads)->Unit(benchmark::kMicrosecond);

void BM_BuildHintTerms(benchmark::State& state) {
  translation::CreditNames names;
  const char* kana[] = {"あ", "き", "す", "て", "の", "ひ", "む", "よ"};
  for (int i = 0; i < 32; ++i) {
    names.characters.push_back(std::string(kana[i % 8]) + kana[(i / 8) % 8] + "ーこう");
  }
  const std::vector<translation::GlossaryPair> pairs{{"あきーこう", "아키코"},
                                                     {"耳かき", "귀청소"}};
  for (auto _ : state) {
    auto terms = translation::build_hint_terms("ko", names, pairs);
    benchmark::DoNotOptimize(terms);
  }
}
BENCHMARK(BM_BuildHintTerms)->Unit(benchmark::kMicrosecond);

void BM_WorkHintsLoad(benchmark::State& state) {
  glossary_catalogue();
  static storage::Storage storage = [] {
    auto opened = storage::open_storage(glossary_catalogue_path(), {});
    if (!opened.ok()) {
      std::fprintf(stderr, "open_storage: %s\n", storage::to_string(opened.error()).c_str());
      std::abort();
    }
    return std::move(opened).value();
  }();
  const int64_t media = (kWork - 1) * 10 + 1;
  for (auto _ : state) {
    auto hints =
        corvale::testing::await_on_runtime(translation::WorkHints::load(storage, media, "ko"));
    if (!hints) state.SkipWithError("no hints");
    benchmark::DoNotOptimize(hints);
  }
}
BENCHMARK(BM_WorkHintsLoad)->Unit(benchmark::kMicrosecond);

void BM_ApplyGlossaryToLine(benchmark::State& state) {
  std::vector<translation::HintTerm> terms;
  for (int i = 0; i < 32; ++i) {
    const std::string n = std::to_string(i);
    terms.push_back({.forms = {"名前" + n, "なまえ" + n},
                     .target = "이름" + n + std::string(i % 4, 'x'),
                     .variants = {"이룸" + n, "니름" + n}});
  }
  std::vector<std::pair<std::string, std::string>> lines;
  for (int i = 0; i < 10'000; ++i) {
    const std::string n = std::to_string(i % 40);
    lines.emplace_back("名前" + n + "、こっちにおいで。今日はいい天気だね",
                       "이룸" + n + ", 이리 와. 오늘은 날씨가 좋네. 니름" + n);
  }
  for (auto _ : state) {
    for (const auto& [source, translation] : lines) {
      auto out = translation::apply_glossary_to_line(terms, false, source, translation);
      benchmark::DoNotOptimize(out);
    }
  }
}
BENCHMARK(BM_ApplyGlossaryToLine)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::bench
