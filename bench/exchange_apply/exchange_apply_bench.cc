// Importing scene records matched by their full path into a catalogue of
// 100,000 videos, one batch of the import's size a transaction, beside
// running the same number of full-path match queries alone in the same run:
// what the merge costs over finding the item.
//
// Each iteration imports the next batch of kMediaBatchSize records of the
// 100,000 (wrapping around), so the figure per record holds for the whole
// list; a second pass over a record merges into what the first wrote.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "exchange_scenes.h"
#include "exchange/import_media.h"
#include "exchange/import_task.h"
#include "scan/path_blob.h"

namespace {

using namespace corvale;
using namespace corvale::exchange;

constexpr int kVideos = 100'000;
constexpr char kRoot[] = "/home/me/Library";

std::string relative_path(int i) {
  return "Circle " + std::to_string(i % 500) + "/Work " + std::to_string(i) + "/track 01.mp4";
}

sqlite3* catalogue() {
  static sqlite3* db = [] {
    const std::string path = bench::catalogue_folder("corvale-exchange-apply") + "/catalog.sqlite";
    sqlite3* d = bench::create_script_catalogue(path);
    bench::must(d, "BEGIN");
    const std::string root = scan::encode_path_blob(kRoot);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(d,
                       "INSERT INTO library_root(id,native_path,path_key,display_name) "
                       "VALUES(1,?1,?1,'Library')",
                       -1, &st, nullptr);
    sqlite3_bind_blob(st, 1, root.data(), static_cast<int>(root.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_finalize(st);
    sqlite3_prepare_v2(d,
                       "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,"
                       "updated_ms) VALUES(?1,'video','t','t',0,0)",
                       -1, &st, nullptr);
    sqlite3_stmt* file = nullptr;
    sqlite3_prepare_v2(d,
                       "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,"
                       "display_name,byte_size,mtime_ns) VALUES(?1,1,?2,?2,'track 01.mp4',1,1)",
                       -1, &file, nullptr);
    for (int i = 1; i <= kVideos; ++i) {
      sqlite3_bind_int(st, 1, i);
      if (sqlite3_step(st) != SQLITE_DONE) std::abort();
      sqlite3_reset(st);
      const std::string rel = scan::encode_path_blob(relative_path(i));
      sqlite3_bind_int(file, 1, i);
      sqlite3_bind_blob(file, 2, rel.data(), static_cast<int>(rel.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(file) != SQLITE_DONE) std::abort();
      sqlite3_reset(file);
    }
    sqlite3_finalize(st);
    sqlite3_finalize(file);
    bench::must(d, "COMMIT");
    return d;
  }();
  return db;
}

const std::vector<SceneJson>& records() {
  static const std::vector<SceneJson> list = [] {
    std::vector<SceneJson> out;
    out.reserve(kVideos);
    for (int i = 1; i <= kVideos; ++i) {
      SceneJson s = corvale::bench::sample_scene(i);
      s.files = {std::string(kRoot) + "/" + relative_path(i)};
      out.push_back(std::move(s));
    }
    return out;
  }();
  return list;
}

void BM_ImportScenesMatchedByPath(benchmark::State& state) {
  sqlite3* db = catalogue();
  const auto& list = records();
  size_t next = 0;
  for (auto _ : state) {
    std::vector<SceneJson> batch;
    for (size_t i = 0; i < kMediaBatchSize; ++i) batch.push_back(list[(next + i) % list.size()]);
    next = (next + kMediaBatchSize) % list.size();
    bench::must(db, "BEGIN IMMEDIATE");
    auto outcome = import_media_batch(db, std::move(batch), kVideoKind);
    if (!outcome || outcome->matched != static_cast<int64_t>(kMediaBatchSize)) std::abort();
    bench::must(db, "COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kMediaBatchSize));
}
BENCHMARK(BM_ImportScenesMatchedByPath)->Unit(benchmark::kMillisecond);

// The same number of records only matched, in one read transaction a batch.
void BM_FullPathMatchOnly(benchmark::State& state) {
  sqlite3* db = catalogue();
  const auto& list = records();
  size_t next = 0;
  for (auto _ : state) {
    bench::must(db, "BEGIN");
    for (size_t i = 0; i < kMediaBatchSize; ++i) {
      auto id = match_exchanged_media(db, list[(next + i) % list.size()], kVideoKind);
      if (!id || !*id) std::abort();
      benchmark::DoNotOptimize(**id);
    }
    bench::must(db, "COMMIT");
    next = (next + kMediaBatchSize) % list.size();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kMediaBatchSize));
}
BENCHMARK(BM_FullPathMatchOnly)->Unit(benchmark::kMillisecond);

}  // namespace
