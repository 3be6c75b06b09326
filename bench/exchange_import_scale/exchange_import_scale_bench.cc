// Importing large exchange folders into a new catalogue, the way the import
// writes them: one batch of the import's size a transaction, in list order.
// Each benchmark runs once over the whole list, so its time is that of the
// whole import of that kind:
//   - 200,000 tags, each with an alias and, from the second on, the tag
//     before it as a parent (every look-up of a name, an alias or a parent
//     goes through the tag and alias tables as they grow);
//   - 100,000 records of each kind: performers with an alias, studios with
//     a parent, tags, and scenes that match nothing in the catalogue;
//   - beside them, 20,000 tags on a catalogue without the look-up indexes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "exchange/import_batches.h"
#include "exchange/import_media.h"
#include "exchange/import_task.h"
#include "exchange_scenes.h"

namespace {

using namespace corvale;
using namespace corvale::exchange;

sqlite3* fresh_catalogue(const std::string& name) {
  static int made = 0;
  const std::string path = bench::catalogue_folder("corvale-exchange-scale") + "/" + name + "-" +
                           std::to_string(++made) + ".sqlite";
  std::remove(path.c_str());
  return bench::create_script_catalogue(path);
}

// Sends `list` through `body` in batches of `size`, one transaction each.
template <class Record, class Body>
void import_all(sqlite3* db, const std::vector<Record>& list, size_t size, Body body) {
  for (size_t at = 0; at < list.size(); at += size) {
    std::vector<Record> batch(list.begin() + static_cast<std::ptrdiff_t>(at),
                              list.begin() + static_cast<std::ptrdiff_t>(std::min(at + size, list.size())));
    bench::must(db, "BEGIN IMMEDIATE");
    if (!body(db, std::move(batch))) std::abort();
    bench::must(db, "COMMIT");
  }
}

std::vector<TagJson> tags(int n) {
  std::vector<TagJson> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    TagJson t;
    t.name = "Tag " + std::to_string(i);
    t.aliases = {"alias " + std::to_string(i)};
    if (i > 0) t.parents = {"Tag " + std::to_string(i - 1)};
    out.push_back(std::move(t));
  }
  return out;
}

void BM_ImportTags(benchmark::State& state) {
  const auto list = tags(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    sqlite3* db = fresh_catalogue("tags");
    import_all(db, list, kPeopleBatchSize, &import_tag_batch);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportTags)->Arg(20'000)->Arg(200'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same import on a catalogue without the look-up indexes of version 21,
// as catalogues were before it: every look-up reads the whole table.
void BM_ImportTagsWithoutKeyIndexes(benchmark::State& state) {
  const auto list = tags(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    sqlite3* db = fresh_catalogue("tags-unindexed");
    bench::must(db, "DROP INDEX tag_by_key; DROP INDEX tag_alias_by_alias");
    import_all(db, list, kPeopleBatchSize, &import_tag_batch);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportTagsWithoutKeyIndexes)->Arg(20'000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ImportPerformers(benchmark::State& state) {
  std::vector<PerformerJson> list;
  for (int i = 0; i < 100'000; ++i)
    list.push_back({"Performer " + std::to_string(i), {"Alias " + std::to_string(i)}});
  for (auto _ : state) {
    sqlite3* db = fresh_catalogue("performers");
    import_all(db, list, kPeopleBatchSize, &import_performer_batch);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_ImportPerformers)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ImportStudios(benchmark::State& state) {
  std::vector<StudioJson> list;
  for (int i = 0; i < 100'000; ++i)
    list.push_back({"Studio " + std::to_string(i), "Label " + std::to_string(i % 1000)});
  for (auto _ : state) {
    sqlite3* db = fresh_catalogue("studios");
    import_all(db, list, kPeopleBatchSize, &import_studio_batch);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_ImportStudios)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ImportScenesMatchingNothing(benchmark::State& state) {
  std::vector<SceneJson> list;
  for (int i = 0; i < 100'000; ++i) {
    SceneJson s = bench::sample_scene(i);
    s.files = {"/nowhere/Work " + std::to_string(i) + "/track.mp4"};
    list.push_back(std::move(s));
  }
  auto body = [](sqlite3* db, std::vector<SceneJson> batch) {
    return import_media_batch(db, std::move(batch), kVideoKind).ok();
  };
  for (auto _ : state) {
    sqlite3* db = fresh_catalogue("scenes");
    import_all(db, list, kMediaBatchSize, body);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_ImportScenesMatchingNothing)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
