// Transcript keywords and the tag vocabulary: the keywords of a 200-line
// Japanese chunk, and a fresh vocabulary read of 20,000 tag rows (the cap
// of one read).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "japanese_lines.h"
#include "jobs/analysis/keywords.h"
#include "jobs/analysis/vocabulary.h"
#include "scratch_dir.h"
#include "storage/connection.h"
#include "storage/storage.h"

namespace bench {
namespace {

using namespace corvale;

// Walks the line table round and round and appends the index, so no two of the 200 texts are equal
// although the table is much shorter. With its eight entries, i = 9 takes entry 1 again and ends
// in "9".
std::vector<std::string> chunk_texts() {
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i)
    texts.push_back(std::string(kJapaneseLines[i % std::size(kJapaneseLines)]) + std::to_string(i));
  return texts;
}

void BM_TranscriptKeywords200Lines(benchmark::State& state) {
  const std::vector<std::string> texts = chunk_texts();
  // The first three tags stand literally in the sample lines; "rpg" appears there only as
  // full-width capitals.
  const jobs::VocabularySet vocabulary = {"東京", "魔法", "温泉", "rpg"};
  // DoNotOptimize keeps the result in use, so the compiler cannot drop the call being timed.
  for (auto _ : state) benchmark::DoNotOptimize(jobs::transcript_keywords(texts, vocabulary));
}
BENCHMARK(BM_TranscriptKeywords200Lines)->Unit(benchmark::kMillisecond);

storage::Storage& tag_catalogue() {
  // Declared before the storage because statics are destroyed in reverse order: the directory
  // object outlives the open catalogue.
  static const corvale::bench::ScratchDir dir("corvale-bench-vocabulary");
  static storage::Storage made = [] {
    auto opened = storage::open_storage(dir.path() + "/catalog.sqlite", storage::StorageConfig{});
    if (!opened.ok()) {
      std::fprintf(stderr, "bench_jobs: %s\n", storage::to_string(opened.error()).c_str());
      std::exit(1);
    }
    // The recursion starts at 1 and stops once i reaches 20000, which gives the keys tag_1 to
    // tag_20000, none twice. The benchmark below compares against exactly that count, so change
    // both together.
    auto filled = storage::write_transaction(
                      *opened,
                      [](sqlite3* db) {
                        return storage::exec_batch(
                            db,
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
                            "i<20000) INSERT INTO tag(namespace,canonical_key,display_name) "
                            "SELECT 'general','tag_'||i,'tag '||i FROM n");
                      },
                      std::chrono::seconds(60))
                      .wait();
    if (!filled.ok()) {
      std::fprintf(stderr, "bench_jobs: %s\n", storage::to_string(filled.error()).c_str());
      std::exit(1);
    }
    return std::move(opened).value();
  }();
  return made;
}

void BM_FreshVocabularyRead20000Rows(benchmark::State& state) {
  storage::Storage& storage = tag_catalogue();
  for (auto _ : state) {
    auto read = jobs::read_vocabulary(storage);
    if (!read.ok() || (*read)->size() != 20000) state.SkipWithError("vocabulary read failed");
  }
}
BENCHMARK(BM_FreshVocabularyRead20000Rows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
