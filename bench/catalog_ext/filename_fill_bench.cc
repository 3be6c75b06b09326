// The two costs of filling media from file names, each beside the page
// reads alone in the same run:
//
// BM_FilenamePreview: run_filename_scan without apply over 100,000 media
// whose primary files are named "Circle <c>-<date>-Person <p>-Track <i>.mp3",
// with the pattern "{studio}-{date}-{performer}-{title}{ext}" compiled once
// (392 page reads of 256 on read leases, every name parsed); against
// BM_FilenamePageReads, the same 392 tasks::media_paths reads alone.
//
// BM_FilenameApplyPage: apply_parsed_filenames of one page of 256 rows on
// the catalogue's connection, each row with a title, a date, a rating, a
// performer among 10,000 stored people (each with two aliases; a quarter of
// the names by alias, a quarter new), a studio among 500 and a tag,
// inside BEGIN IMMEDIATE and rolled back, so every iteration writes the
// same page; the page must stay within the writer's 50 ms budget. Against
// BM_FilenameApplyPageRead, the read of the same 256-row page on that
// connection.
//
// The catalogue lies in $CORVALE_BENCH_DIR when set (kept for the next
// run), else in a scratch folder under $TMPDIR removed at exit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "bench_catalogue.h"
#include "catalog/filename_pattern.h"
#include "catalog_ext/filename_fill.h"
#include "catalog_ext/tasks.h"
#include "runtime/runtime.h"
#include "storage/statement.h"
#include "storage/storage.h"

namespace corvale::catalog_ext {
namespace {

constexpr int kMedia = 100'000;
constexpr int kPersons = 10'000;
constexpr int kStudios = 500;
constexpr char kPattern[] = "{studio}-{date}-{performer}-{title}{ext}";

using bench::count_to;
using bench::must;

template <class T>
T await(asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  auto body = [](asio::awaitable<T> t,
                 std::shared_ptr<std::promise<T>> p) -> asio::awaitable<void> {
    p->set_value(co_await std::move(t));
  };
  asio::co_spawn(runtime::task_executor(), body(std::move(task), promise), asio::detached);
  return future.get();
}

std::string build_catalogue() {
  const std::string path = bench::catalogue_folder("corvale-filename-bench") + "/filenames.sqlite";
  if (std::filesystem::exists(path)) return path;
  sqlite3* db = bench::create_script_catalogue(path);
  must(db, "BEGIN");
  must(db,
       "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F00',"
       "X'2F00','lib')");
  must(db, count_to(kPersons) +
               "INSERT INTO contributor(name,kind,aliases_json) SELECT 'Person '||i,'person',"
               "json_array('Alias '||i||' A','Alias '||i||' B') FROM n");
  must(db, count_to(kStudios) +
               "INSERT INTO organization(name,kind) SELECT 'Circle '||i,'circle' FROM n");
  must(db, count_to(kMedia) +
               "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) "
               "SELECT i,'audio','t','t',1,1 FROM n");
  must(db,
       "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
       "byte_size,mtime_ns) SELECT id,1,CAST(printf('%08d',id) AS BLOB),"
       "CAST(printf('%08d',id) AS BLOB),'Circle '||(id%500+1)||'-20'||printf('%02d-%02d-%02d',"
       "id%25,id%12+1,id%28+1)||'-Person '||(id%10000+1)||'-Track '||id||'.mp3',1,1 "
       "FROM media_item");
  must(db, "COMMIT");
  sqlite3_close(db);
  return path;
}

const storage::Storage& catalogue() {
  static const storage::Storage s = [] {
    auto opened = storage::open_storage(build_catalogue(), {});
    if (!opened.ok()) {
      std::fprintf(stderr, "open failed: %s\n", storage::to_string(opened.error()).c_str());
      std::abort();
    }
    return std::move(opened).value();
  }();
  return s;
}

void BM_FilenamePreview(benchmark::State& state) {
  const storage::Storage& s = catalogue();
  const catalog::FilenameParseOptions options{.ignored_words = {}, .whitespace_chars = "._"};
  for (auto _ : state) {
    FilenameScan scan;
    scan.pattern = catalog::compile_filename_pattern(kPattern, options).value();
    scan.options = options;
    auto totals = await(run_filename_scan(s, system_clock(), std::move(scan)));
    if (!totals.ok() || totals->matched != static_cast<uint64_t>(kMedia)) {
      state.SkipWithError("preview failed or matched too few");
      return;
    }
    benchmark::DoNotOptimize(totals->rows.size());
  }
  state.SetItemsProcessed(state.iterations() * kMedia);
}
BENCHMARK(BM_FilenamePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

asio::awaitable<Result<uint64_t, storage::StorageError>> read_all_pages(storage::Storage s) {
  uint64_t rows = 0;
  int64_t after = 0;
  for (;;) {
    auto read = tasks::media_paths(s, std::nullopt, std::nullopt, after, kFilenamePageRows);
    auto page = co_await std::move(read);
    if (!page) co_return Err{std::move(page).error()};
    if (page->empty()) break;
    after = page->back().media_id;
    rows += page->size();
  }
  co_return rows;
}

void BM_FilenamePageReads(benchmark::State& state) {
  const storage::Storage& s = catalogue();
  for (auto _ : state) {
    auto rows = await(read_all_pages(s));
    if (!rows.ok() || *rows != static_cast<uint64_t>(kMedia)) {
      state.SkipWithError("page reads failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kMedia);
}
BENCHMARK(BM_FilenamePageReads)->Unit(benchmark::kMillisecond)->UseRealTime();

// A connection of its own on the same file, for the apply page.
sqlite3* page_connection() {
  static sqlite3* db = [] {
    catalogue();
    sqlite3* made = nullptr;
    if (sqlite3_open(build_catalogue().c_str(), &made) != SQLITE_OK) std::abort();
    must(made, "PRAGMA foreign_keys=ON");
    sqlite3_busy_timeout(made, 5000);
    return made;
  }();
  return db;
}

// One page of rows for media 40,001 to 40,256: performers by name in other
// case, by alias, unknown (created in the page), and late in the table.
std::vector<FilenameParseRow> apply_page() {
  std::vector<FilenameParseRow> rows;
  for (int i = 0; i < static_cast<int>(kFilenamePageRows); ++i) {
    FilenameParseRow row;
    row.media_id = 40'001 + i;
    row.file_name = "page row " + std::to_string(i);
    const int n = (i * 37) % kPersons + 1;
    std::string performer;
    switch (i % 4) {
      case 0: performer = "PERSON " + std::to_string(n); break;
      case 1: performer = "alias " + std::to_string(n) + " b"; break;
      case 2: performer = "Newcomer " + std::to_string(n); break;
      default: performer = "Person " + std::to_string(kPersons - i); break;
    }
    row.fields.title = "Track " + std::to_string(i);
    row.fields.date = "2024-05-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1);
    row.fields.rating = static_cast<uint8_t>(i % 10);
    row.fields.performers = {performer};
    row.fields.studio = "circle " + std::to_string(i % kStudios + 1);
    row.fields.tags = {"Theme " + std::to_string(i % 16)};
    rows.push_back(std::move(row));
  }
  return rows;
}

void BM_FilenameApplyPage(benchmark::State& state) {
  sqlite3* db = page_connection();
  const std::vector<FilenameParseRow> rows = apply_page();
  for (auto _ : state) {
    must(db, "BEGIN IMMEDIATE");
    auto applied = apply_parsed_filenames(db, rows, FilenameApplyFlags{}, 1'700'000'000'000);
    must(db, "ROLLBACK");
    if (!applied.ok() || applied->rows != rows.size()) {
      state.SkipWithError("apply failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_FilenameApplyPage)->Unit(benchmark::kMillisecond);

void BM_FilenameApplyPageRead(benchmark::State& state) {
  sqlite3* db = page_connection();
  for (auto _ : state) {
    auto page = read_media_path_page(db, std::nullopt, std::nullopt, 40'000, kFilenamePageRows);
    if (!page.ok() || page->size() != kFilenamePageRows) {
      state.SkipWithError("page read failed");
      return;
    }
    benchmark::DoNotOptimize(page->back().media_id);
  }
  state.SetItemsProcessed(state.iterations() * kFilenamePageRows);
}
BENCHMARK(BM_FilenameApplyPageRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::catalog_ext
