// add_work_tags' write steps: 16 names put on 5,000 works of 10 media items
// each (50,000 items), in a library that already holds 3,000 tags of other
// namespaces. The names are new the first time, so each chunk resolves them
// (the first chunk creates the 16 user tags) and inserts 64 x 10 x 16 =
// 10,240 decisions, then raises the revisions of its 640 items.
//
// BM_AddWorkTagsAllChunks runs the 79 chunks of the whole request one after
// the other, each one write transaction on the catalogue's writer, as the
// command does; BM_AddWorkTagsOneChunk runs a single chunk of 64 works,
// for comparison in the same run. Between iterations the decisions and the
// user tags are taken off again (untimed), so every iteration inserts
// afresh. Counters: max_sql_ms, the longest chunk measured inside its
// transaction, against budget_ms, the 50 ms each chunk is given; over_budget,
// the chunks above it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "organize/store/work_tags.h"
#include "storage/storage.h"

namespace {

using corvale::Result;
using corvale::storage::StorageError;

constexpr int kWorks = 5000;
constexpr int kMediaPerWork = 10;
constexpr std::chrono::seconds kBenchBudget{60};
constexpr double kBudgetMs = 50.0;

std::string build_library() {
  const std::string path =
      corvale::bench::catalogue_folder("corvale-organizer-tags") + "/organizer-tags.sqlite";
  if (std::filesystem::exists(path)) return path;
  sqlite3* db = corvale::bench::create_script_catalogue(path);
  using corvale::bench::count_to;
  using corvale::bench::must;
  must(db, "BEGIN");
  must(db, count_to(kWorks) + "INSERT INTO work(id,title) SELECT i,'Work '||i FROM n");
  must(db, count_to(kMediaPerWork) +
               "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) "
               "SELECT w.id,'audio','t','t',1,1 FROM work w, n");
  must(db, count_to(3000) +
               "INSERT INTO tag(namespace,canonical_key,display_name) SELECT CASE i%3 WHEN 0 THEN "
               "'genre' WHEN 1 THEN 'wd14' ELSE 'siglip' END,'tag '||i,'Tag '||i FROM n");
  must(db, "COMMIT");
  sqlite3_close(db);
  return path;
}

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (int i = 0; i < 16; ++i) out.push_back("Bench name " + std::to_string(i));
  return out;
}

corvale::storage::Storage& storage() {
  static corvale::storage::Storage* s = [] {
    auto opened = corvale::storage::open_storage(build_library(), corvale::storage::StorageConfig{});
    if (!opened) std::abort();
    return new corvale::storage::Storage(std::move(opened).value());
  }();
  return *s;
}

void clear_tags() {
  auto r = corvale::storage::write_transaction(
               storage(),
               [](sqlite3* db) -> Result<bool, StorageError> {
                 sqlite3_exec(db, "DELETE FROM manual_tag; DELETE FROM tag WHERE namespace='user'",
                              nullptr, nullptr, nullptr);
                 return true;
               },
               kBenchBudget)
               .wait();
  if (!r) std::abort();
}

// Runs the chunks of `ids`; the SQL time of each.
std::vector<double> run_chunks(const std::vector<int64_t>& ids) {
  const std::vector<std::string> kept = names();
  std::vector<double> times;
  for (size_t first = 0; first < ids.size(); first += corvale::organize::kWorkTagsChunk) {
    const size_t last = std::min(ids.size(), first + corvale::organize::kWorkTagsChunk);
    const std::vector<int64_t> part(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                    ids.begin() + static_cast<std::ptrdiff_t>(last));
    double ms = 0;
    auto r = corvale::storage::write_transaction(
                 storage(),
                 [&](sqlite3* db) -> Result<uint64_t, StorageError> {
                   const auto start = std::chrono::steady_clock::now();
                   auto counted = corvale::organize::add_work_tags_chunk(db, part, kept, 1);
                   ms = std::chrono::duration<double, std::milli>(
                            std::chrono::steady_clock::now() - start)
                            .count();
                   return counted;
                 },
                 kBenchBudget)
                 .wait();
    if (!r) std::abort();
    times.push_back(ms);
  }
  return times;
}

void report(benchmark::State& state, const std::vector<double>& times) {
  const double longest = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
  state.counters["max_sql_ms"] = std::max(state.counters["max_sql_ms"].value, longest);
  state.counters["budget_ms"] = kBudgetMs;
  double over = state.counters["over_budget"].value;
  for (double t : times) over += t > kBudgetMs ? 1 : 0;
  state.counters["over_budget"] = over;
}

std::vector<int64_t> work_ids(int n) {
  std::vector<int64_t> ids;
  for (int i = 1; i <= n; ++i) ids.push_back(i);
  return ids;
}

void BM_AddWorkTagsAllChunks(benchmark::State& state) {
  const std::vector<int64_t> ids = work_ids(kWorks);
  state.counters["max_sql_ms"] = 0;
  state.counters["over_budget"] = 0;
  for (auto _ : state) {
    state.PauseTiming();
    clear_tags();
    state.ResumeTiming();
    report(state, run_chunks(ids));
  }
}
BENCHMARK(BM_AddWorkTagsAllChunks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AddWorkTagsOneChunk(benchmark::State& state) {
  const std::vector<int64_t> ids = work_ids(static_cast<int>(corvale::organize::kWorkTagsChunk));
  state.counters["max_sql_ms"] = 0;
  state.counters["over_budget"] = 0;
  for (auto _ : state) {
    state.PauseTiming();
    clear_tags();
    state.ResumeTiming();
    report(state, run_chunks(ids));
  }
}
BENCHMARK(BM_AddWorkTagsOneChunk)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
