// Layout plans over a generated library of 5,500 works: 5,000 works that
// move as whole folders (one file each, 'F/<i>/01.mp3') and 500 works that
// move file by file (20 files each in 'S/<i>/', a folder that also holds a
// file of no work), a root folder on disk with nothing else in it.
//
// BM_LoadOnly reads the 5,000 folder works with load_layout_work alone, for
// comparison in the same run. BM_PlanFolders and BM_PlanFiles plan the
// 5,000 folder works (5,000 "move_dir" ops) and the 500 shared works
// (10,000 "move_file" ops): every load, the planning of each work with its
// disk probes, and the batch write in one transaction (BEGIN IMMEDIATE ..
// COMMIT), as plan_layout does, on one connection without the runtime.
// The batch is deleted after each iteration, untimed. Counters: write_ms,
// the longest batch write, against budget_ms, the 500 ms that the plan
// write is given.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "organize/layout/existing_folders.h"
#include "organize/layout/layout_plan.h"

namespace {

namespace layout = corvale::organize::layout;
using corvale::bench::count_to;
using corvale::bench::must;

constexpr int kFolderWorks = 5000;
constexpr int kSharedWorks = 500;
constexpr int kSharedFiles = 20;

struct Library {
  std::string db_path;
  std::string root;
};

// u16(text): the UTF-16LE blob of an ASCII text, for the generation.
void add_u16(sqlite3* db) {
  sqlite3_create_function(
      db, "u16", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
      [](sqlite3_context* ctx, int, sqlite3_value** argv) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const int n = sqlite3_value_bytes(argv[0]);
        std::string out;
        for (int i = 0; i < n; ++i) {
          out += text[i];
          out += '\0';
        }
        sqlite3_result_blob(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
      },
      nullptr, nullptr);
}

const Library& library() {
  static const Library lib = [] {
    Library l;
    const std::string folder = corvale::bench::catalogue_folder("corvale-organize-layout");
    l.db_path = folder + "/layout.sqlite";
    l.root = folder + "/root";
    std::filesystem::create_directories(l.root);
    if (std::filesystem::exists(l.db_path)) return l;
    sqlite3* db = corvale::bench::create_script_catalogue(l.db_path);
    add_u16(db);
    must(db, "BEGIN");
    std::string root_blob = "X'";
    for (const unsigned char c : l.root) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X00", c);
      root_blob += hex;
    }
    root_blob += "'";
    must(db, "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1," + root_blob +
                 "," + root_blob + ",'root')");
    must(db, count_to(kFolderWorks + kSharedWorks) +
                 "INSERT INTO work(id,title) SELECT i,'Work '||i FROM n");
    // Folder works: one media item and one file each.
    must(db, count_to(kFolderWorks) +
                 "INSERT INTO media_item(id,work_id,kind,title,normalized_title,created_ms,"
                 "updated_ms) SELECT i,i,'audio','t','t',1,1 FROM n");
    must(db, count_to(kFolderWorks) +
                 "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
                 "byte_size,mtime_ns) SELECT i,1,u16('F/'||i||'/01.mp3'),u16('F/'||i||'/01.mp3'),"
                 "'01.mp3',1,1 FROM n");
    // Shared works: 20 media items and files each, and one file of no work.
    must(db, count_to(kSharedWorks * kSharedFiles) +
                 "INSERT INTO media_item(id,work_id,kind,title,normalized_title,created_ms,"
                 "updated_ms) SELECT 10000+i," + std::to_string(kFolderWorks) +
                 "+(i-1)/" + std::to_string(kSharedFiles) + "+1,'audio','t','t',1,1 FROM n");
    must(db, count_to(kSharedWorks * kSharedFiles) +
                 "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
                 "byte_size,mtime_ns) SELECT 10000+i,1,u16('S/'||((i-1)/" +
                 std::to_string(kSharedFiles) + "+1)||'/'||printf('%02d',(i-1)%" +
                 std::to_string(kSharedFiles) + ")||'.mp3'),u16('S/'||i),'x.mp3',1,1 FROM n");
    must(db, count_to(kSharedWorks) +
                 "INSERT INTO media_item(id,work_id,kind,title,normalized_title,created_ms,"
                 "updated_ms) SELECT 100000+i,NULL,'image','t','t',1,1 FROM n");
    must(db, count_to(kSharedWorks) +
                 "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
                 "byte_size,mtime_ns) SELECT 100000+i,1,u16('S/'||i||'/readme.txt'),"
                 "u16('S/readme'||i),'readme.txt',1,1 FROM n");
    must(db, "COMMIT");
    sqlite3_close(db);
    return l;
  }();
  return lib;
}

sqlite3* open_library() {
  const Library& lib = library();
  sqlite3* db = nullptr;
  if (sqlite3_open(lib.db_path.c_str(), &db) != SQLITE_OK) std::abort();
  must(db, "PRAGMA foreign_keys=ON");
  return db;
}

void BM_LoadOnly(benchmark::State& state) {
  sqlite3* db = open_library();
  for (auto _ : state) {
    size_t files = 0;
    for (int64_t id = 1; id <= kFolderWorks; ++id) {
      auto w = layout::load_layout_work(db, id);
      if (!w || !w->has_value()) std::abort();
      files += (*w)->files.size();
    }
    benchmark::DoNotOptimize(files);
  }
  sqlite3_close(db);
}

void plan_bench(benchmark::State& state, int64_t first, int64_t count, size_t expected_ops) {
  sqlite3* db = open_library();
  double write_ms = 0;
  for (auto _ : state) {
    layout::PlannedTargets targets;
    layout::LayoutCache cache;
    std::vector<layout::PlannedOp> ops;
    std::vector<corvale::records::Skipped> skipped;
    for (int64_t id = first; id < first + count; ++id) {
      auto w = layout::load_layout_work(db, id);
      layout::plan_one_work(id, w, "Out/{title}", targets, cache, ops, skipped);
    }
    if (ops.size() != expected_ops || !skipped.empty()) std::abort();
    const auto start = std::chrono::steady_clock::now();
    must(db, "BEGIN IMMEDIATE");
    auto id = layout::write_layout_plan(db, "Out/{title}", "[]", ops, 1);
    if (!id) std::abort();
    must(db, "COMMIT");
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    write_ms = std::max(write_ms, took.count());
    state.PauseTiming();
    must(db, "DELETE FROM organize_batch");
    state.ResumeTiming();
  }
  state.counters["write_ms"] = write_ms;
  state.counters["budget_ms"] = 500;
  state.counters["ops"] = static_cast<double>(expected_ops);
  sqlite3_close(db);
}

void BM_PlanFolders(benchmark::State& state) { plan_bench(state, 1, kFolderWorks, kFolderWorks); }
void BM_PlanFiles(benchmark::State& state) {
  plan_bench(state, kFolderWorks + 1, kSharedWorks, kSharedWorks * kSharedFiles);
}

}  // namespace

BENCHMARK(BM_LoadOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanFolders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanFiles)->Unit(benchmark::kMillisecond);
