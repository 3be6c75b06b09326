// The shelf reads over a library of 200 top-level shelves, each holding 25
// works and one child shelf of 25 more (10,000 placed works, every one with
// a cover whose primary file is present). shelf::list of the top level runs
// 1 + 3 x 200 = 601 statements, each count and cover query walking a
// two-shelf subtree; shelf::all builds the 400 paths in one statement.
// Each iteration is one whole operation: the blocking task, the read lease
// and every statement.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bench_catalogue.h"
#include "organize/shelves/shelves.h"
#include "storage/storage.h"
#include "support/await_task.h"

namespace {

using corvale::testing::await_on_runtime;
namespace shelf = corvale::organize::shelf;

std::string build_library() {
  const std::string path =
      corvale::bench::catalogue_folder("corvale-organize-shelves") + "/organize-shelves.sqlite";
  if (std::filesystem::exists(path)) return path;
  sqlite3* db = corvale::bench::create_script_catalogue(path);
  using corvale::bench::count_to;
  using corvale::bench::must;
  must(db, "BEGIN");
  must(db, "INSERT INTO library_root(native_path,path_key,display_name) VALUES(X'2F',X'2F','r')");
  must(db, count_to(200) +
               "INSERT INTO shelf(id,parent_id,name,created_ms) SELECT i,NULL,'Shelf '||i,1 "
               "FROM n");
  must(db, count_to(200) +
               "INSERT INTO shelf(id,parent_id,name,created_ms) SELECT 200+i,i,'Inner '||i,1 "
               "FROM n");
  must(db, count_to(10000) + "INSERT INTO work(id,title) SELECT i,'Work '||i FROM n");
  must(db,
       "INSERT INTO media_item(id,work_id,kind,title,normalized_title,role,created_ms,"
       "updated_ms) SELECT id,id,'image','c','c','cover',1,1 FROM work");
  must(db,
       "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
       "mtime_ns) SELECT id,1,CAST('f'||id AS BLOB),CAST('k'||id AS BLOB),'f',1,0 FROM "
       "media_item");
  // Works 1..5000 on the top-level shelves, 5001..10000 on the inner ones.
  must(db,
       "INSERT INTO shelf_work(work_id,shelf_id,added_ms) SELECT id,CASE WHEN id<=5000 THEN "
       "(id-1)%200+1 ELSE 200+(id-1)%200+1 END,id FROM work");
  must(db, "COMMIT");
  must(db, "ANALYZE");
  sqlite3_close(db);
  return path;
}

const corvale::storage::Storage& library() {
  static corvale::storage::Storage s = [] {
    auto opened = corvale::storage::open_storage(build_library(), {});
    if (!opened.ok()) std::abort();
    return std::move(opened).value();
  }();
  return s;
}

void BM_ShelfList(benchmark::State& state) {
  const auto& s = library();
  for (auto _ : state) {
    auto r = await_on_runtime(shelf::list(s, std::nullopt));
    if (!r.ok() || r->size() != 200 || (*r)[0].works != 50 || (*r)[0].cover_ids.size() != 4)
      state.SkipWithError("list failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ShelfList)->Unit(benchmark::kMillisecond);

void BM_ShelfAll(benchmark::State& state) {
  const auto& s = library();
  for (auto _ : state) {
    auto r = await_on_runtime(shelf::all(s));
    if (!r.ok() || r->size() != 400) state.SkipWithError("all failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ShelfAll)->Unit(benchmark::kMillisecond);

}  // namespace
