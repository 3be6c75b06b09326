// The works list (the library grid's pages) on a generated catalogue of
// 10,000 works and 100,000 media items: a cover and nine tracks a work, two
// voice actors each, circles, store records (about half of them adult
// works), product codes, tags, finished audio jobs and OCR candidates.
// list_works_db's first page, a deep page (offset 5,000) and the last page
// of 50, for the empty filter, a kind, a tag, a text search, a voice actor,
// the favourites, the release order and the all-ages switch, as the
// interface sends them (no all-ages value: the app setting's condition is
// part of the list) and the empty filter with all-ages off. Each case runs
// 40 single calls and reports their p95. "First" reads the list anew each
// call, as a list not kept is read ("FirstAfterTitleWrite" after a work's
// title changed, so that the kept folded titles and release orders read
// that work again too; "FirstAfterCircleWrite" after a work's circle
// changed, which every list of the works' rows sees, so that the library's
// kept works read that work again). "AfterWrite" commits a favourite
// mark turned over before each call, "AfterItemWrite" adds or removes one
// listed item of the first work; "SortSwitch" reads the release order
// just after the same filter's list in id order, after a work's title
// changed; "Command" is the command's body with its
// cover-album pass. The "floor" cases run the page's statements (the
// count and the page, then each work's transcript state) on a plain SQLite
// connection of the same file, stepped to the end, nothing mapped. A
// summary at the end prints every case's p95 beside its floor's.
//
//   bench_works_list [--benchmark_filter=...]
//   CORVALE_BENCH_DIR=/some/dir keeps the generated catalogue for reuse.
//   CORVALE_BENCH_EXPLAIN=1 prints the plans of the floor's statements.
//   CORVALE_BENCH_REPEATS=n runs n calls a case instead of 40.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "single_call_timing.h"
#include "generated_works_catalogue.h"
#include "catalog/cover_albums.h"
#include "catalog/media_filter_sql.h"
#include "catalog/text_fold.h"
#include "catalog/works_list.h"
#include "scan/path_blob.h"
#include "storage/connection.h"
#include "storage/statement.h"
#include "storage/storage.h"

namespace {

using namespace corvale;
using namespace corvale::catalog;
using corvale::bench::count_to;
using corvale::bench::must;
using corvale::storage::Statement;

constexpr uint32_t kPage = 50;
constexpr int64_t kDeep = 5'000;

std::string generate() {
  const std::string path = bench::catalogue_folder("corvale-bench-works") + "/works.sqlite";
  if (std::filesystem::exists(path)) return path;
  sqlite3* db = bench::create_script_catalogue(path);
  bench::fill_generated_works(db);
  sqlite3_close(db);
  return path;
}

storage::Storage& store() {
  static storage::Storage s = [] {
    auto opened = storage::open_storage(generate(), storage::StorageConfig{});
    if (!opened.ok()) {
      std::fprintf(stderr, "open: %s\n", storage::to_string(opened.error()).c_str());
      std::abort();
    }
    return std::move(opened).value();
  }();
  return s;
}

constexpr int kFilters = 9;

records::MediaFilter filter_for(int which) {
  records::MediaFilter f;
  switch (which) {
    case 1: f.all_ages_only = false; break;
    case 2: f.kind = "audio"; break;
    case 3: f.tag_id = 42; break;
    case 4: f.query = "whisp"; break;
    case 5: f.person_id = 7; break;
    case 6: f.favorite = true; break;
    case 7: f.sort = "release_desc"; break;
    case 8: f.all_ages_only = true; break;
    default: break;
  }
  return f;
}

const char* filter_name(int which) {
  static const char* names[] = {"empty/a",  "empty",      "kind/a",    "tag/a",   "query5/a",
                                "person/a", "favorite/a", "release/a", "allages"};
  return names[which];
}

const MediaFilterSqlBuilder& builder() {
  static const MediaFilterSqlBuilder b = media_filter_sql_builder({});
  return b;
}

void check(bool ok, benchmark::State& state, const char* what) {
  if (!ok) state.SkipWithError(what);
}

// The offset of a case: 0 the first page, 1 the deep page, 2 the last page.
int64_t offset_for(const records::MediaFilter& f, int where) {
  if (where == 0) return 0;
  auto first = list_works_db(store(), f, 0, kPage, builder());
  if (!first.ok()) return 0;
  if (where == 1) return std::min<int64_t>(kDeep, std::max<int64_t>(0, first->total - kPage));
  return std::max<int64_t>(0, first->total - kPage);
}

// Commits `sql` on the catalogue's writer.
bool commit_sql(const char* sql) {
  auto done = storage::write_transaction(store(), [sql](sqlite3* db) {
                return storage::exec_batch(db, sql);
              }).wait();
  return done.ok();
}

// One item's favourite mark, turned over by each call.
bool favorite_write() {
  return commit_sql("UPDATE media_item SET favorite=1-favorite WHERE id=777");
}

// One audio item of the first work, added by one call and taken away by
// the next: every list that holds it counts again.
bool item_write() {
  static bool present = false;
  present = !present;
  auto done = storage::write_transaction(store(), [](sqlite3* db) {
                return storage::exec_batch(
                    db, present ? "INSERT INTO media_item(id,kind,title,normalized_title,"
                                  "created_ms,updated_ms,work_id,favorite,role) VALUES(200000,"
                                  "'audio','whisper new','whisper new',1700000000000,"
                                  "1700000000000,10000,1,'track');"
                                  "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,"
                                  "display_name,byte_size,mtime_ns,state,duration_ms) VALUES("
                                  "200000,1,X'6E0065007700',X'6E0065007700','new.mp3',1000,0,"
                                  "'present',60000);"
                                  "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) "
                                  "VALUES(200000,42,1,1)"
                                : "DELETE FROM media_item WHERE id=200000");
              }).wait();
  return done.ok();
}

// range(0): the filter; range(1): the page (0 first, 1 deep, 2 last);
// `read` is list_works_db (the kept lists) or read_works_list (a first read).
template <class Read>
void timed_pages(benchmark::State& state, bool (*write)(), Read read) {
  const auto f = filter_for(static_cast<int>(state.range(0)));
  const int64_t offset = offset_for(f, static_cast<int>(state.range(1)));
  state.SetLabel(std::string(filter_name(static_cast<int>(state.range(0)))) + "@" +
                 std::to_string(offset));
  for (auto _ : state) {
    if (write) {
      state.PauseTiming();
      const bool written = write();
      state.ResumeTiming();
      if (!written) {
        state.SkipWithError("write failed");
        break;
      }
    }
    auto page = read(store(), f, offset, kPage, builder());
    check(page.ok() && !page->items.empty(), state, "list failed");
    benchmark::DoNotOptimize(page);
  }
}

void pages(benchmark::State& state, bool (*write)()) {
  timed_pages(state, write, [](auto&&... args) { return list_works_db(args...); });
}

void BM_Works(benchmark::State& state) { pages(state, nullptr); }

// One work's title changed and changed back by the next call: the kept
// folded titles and release orders read that work again.
bool title_write() {
  return commit_sql(
      "UPDATE work SET title=CASE WHEN substr(title,-1)='!' THEN "
      "substr(title,1,length(title)-1) ELSE title||'!' END WHERE id=9999");
}

// One work's circle taken away and given back by the next call: every list
// of the works' rows reads that work again, the library's kept works among
// them.
bool circle_write() {
  return commit_sql(
      "UPDATE work SET organization_id=CASE WHEN organization_id IS NULL THEN "
      "1+id%300 END WHERE id=9999");
}

// The first read of a list, as list_works_db reads a list it does not keep
// (at start, on a new filter, on each keystroke of a search); with `write`,
// after a commit.
void first_reads(benchmark::State& state, bool (*write)()) {
  timed_pages(state, write, [](auto&&... args) { return read_works_list(args...); });
}

void BM_WorksFirst(benchmark::State& state) { first_reads(state, nullptr); }
void BM_WorksFirstAfterTitleWrite(benchmark::State& state) { first_reads(state, title_write); }
void BM_WorksFirstAfterCircleWrite(benchmark::State& state) { first_reads(state, circle_write); }
void BM_WorksAfterWrite(benchmark::State& state) { pages(state, favorite_write); }
void BM_WorksAfterItemWrite(benchmark::State& state) { pages(state, item_write); }

// A sort switched, as the user switches it: after a work's title changed
// (which the release order's list reads and the list in id order does
// not, so that the one is read again and the other stays kept), the
// filter's list in id order is read untimed, then the filter's own order
// (timed).
void BM_WorksSortSwitch(benchmark::State& state) {
  const auto f = filter_for(static_cast<int>(state.range(0)));
  records::MediaFilter by_id = f;
  by_id.sort.reset();
  const int64_t offset = offset_for(f, static_cast<int>(state.range(1)));
  state.SetLabel(std::string(filter_name(static_cast<int>(state.range(0)))) + "@" +
                 std::to_string(offset));
  for (auto _ : state) {
    state.PauseTiming();
    const bool written = title_write();
    const bool before = written && list_works_db(store(), by_id, 0, kPage, builder()).ok();
    state.ResumeTiming();
    if (!before) {
      state.SkipWithError("write or first list failed");
      break;
    }
    auto page = list_works_db(store(), f, offset, kPage, builder());
    check(page.ok() && !page->items.empty(), state, "list failed");
    benchmark::DoNotOptimize(page);
  }
}

// The command's body: the cover-album pass, then the page.
void BM_WorksCommand(benchmark::State& state) {
  const auto f = filter_for(static_cast<int>(state.range(0)));
  const int64_t offset = offset_for(f, static_cast<int>(state.range(1)));
  state.SetLabel(std::string(filter_name(static_cast<int>(state.range(0)))) + "@" +
                 std::to_string(offset));
  const AlbumGrouper group = [](const storage::Storage& s) -> Result<void, StorageError> {
    TRY(catalog::group_cover_albums(s));
    return {};
  };
  for (auto _ : state) {
    auto page = list_works(store(), group, builder(), f, offset, kPage);
    check(page.ok() && !page->items.empty(), state, "list failed");
    benchmark::DoNotOptimize(page);
  }
}

// The floor: the page's statements on a plain connection of the file.
void BM_Floor(benchmark::State& state) {
  const auto f = filter_for(static_cast<int>(state.range(0)));
  const int64_t offset = offset_for(f, static_cast<int>(state.range(1)));
  state.SetLabel(std::string(filter_name(static_cast<int>(state.range(0)))) + "@" +
                 std::to_string(offset));
  sqlite3* db = nullptr;
  sqlite3_open_v2(generate().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  (void)catalog::register_text_fold(db);
  auto condition = builder()(store(), f);
  if (!condition.ok()) {
    state.SkipWithError("no condition");
    sqlite3_close(db);
    return;
  }
  const WorksStatements sql = works_statements(f, *condition);
  const int n = static_cast<int>(sql.params.size());
  if (getenv("CORVALE_BENCH_EXPLAIN") && state.range(1) == 0) {
    for (const std::string& stmt : {sql.count, sql.page}) {
      auto plan = Statement::prepare(db, "EXPLAIN QUERY PLAN " + stmt);
      if (!plan.ok()) continue;
      std::fprintf(stderr, "-- %s: %s\n", filter_name(static_cast<int>(state.range(0))),
                   stmt.c_str());
      while (sqlite3_step(plan->get()) == SQLITE_ROW)
        std::fprintf(stderr, "   %d %d %s\n", sqlite3_column_int(plan->get(), 0),
                     sqlite3_column_int(plan->get(), 1),
                     reinterpret_cast<const char*>(sqlite3_column_text(plan->get(), 3)));
    }
  }
  for (auto _ : state) {
    auto count = Statement::prepare_bound(db, sql.count, sql.params);
    check(count.ok() && sqlite3_step(count->get()) == SQLITE_ROW, state, "count failed");
    auto page = Statement::prepare(db, sql.page);
    check(page.ok(), state, "page failed");
    page->bind_all(sql.params);
    page->bind(n + 1, int64_t{kPage});
    page->bind(n + 2, offset);
    std::vector<int64_t> ids;
    while (sqlite3_step(page->get()) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(page->get(), 0));
    auto ai = Statement::prepare(db, sql.ai_status);
    for (int64_t id : ids) {
      ai->reset();
      ai->bind(1, id);
      sqlite3_step(ai->get());
    }
  }
  sqlite3_close(db);
}

// Single calls, CORVALE_BENCH_REPEATS (40) of them, reported by their p95.
void timing(benchmark::internal::Benchmark* b) {
  bench::single_calls(b, bench::repeats_from_env(40));
}

void cases(benchmark::internal::Benchmark* b) {
  for (int f = 0; f < kFilters; ++f)
    for (int where = 0; where < 3; ++where) b->Args({f, where});
  timing(b);
}

// The release order's pages alone.
void release_cases(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{7}, {0, 1, 2}});
  timing(b);
}

// The library's lists (the empty filters and the release order), first
// page.
void library_cases(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1, 7}, {0}});
  timing(b);
}

BENCHMARK(BM_Works)->Apply(cases);
BENCHMARK(BM_WorksFirst)->Apply(cases);
BENCHMARK(BM_WorksFirstAfterTitleWrite)->Apply(cases);
BENCHMARK(BM_WorksAfterWrite)->Apply(cases);
BENCHMARK(BM_WorksAfterItemWrite)->Apply(cases);
BENCHMARK(BM_WorksSortSwitch)->Apply(release_cases);
BENCHMARK(BM_WorksFirstAfterCircleWrite)->Apply(library_cases);
BENCHMARK(BM_WorksCommand)->Apply(cases);
BENCHMARK(BM_Floor)->Apply(cases);

class Summary : public bench::P95Reporter {
 public:
  void print_summary() const {
    std::printf("\n%-24s %-18s %10s %10s %7s\n", "case", "filter@offset", "p95 ms", "floor ms",
                "x floor");
    for (const auto& [key, p95] : p95_) {
      const auto& [name, label] = key;
      if (name == "BM_Floor") continue;
      auto it = p95_.find({"BM_Floor", label});
      const double f = it == p95_.end() ? 0 : it->second;
      std::printf("%-24s %-18s %10.2f %10.2f %7.2f\n", name.c_str(), label.c_str(), p95, f,
                  f > 0 ? p95 / f : 0.0);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  store();  // the catalogue is built (or found) before any case is timed
  Summary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
