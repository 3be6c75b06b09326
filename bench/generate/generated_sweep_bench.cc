// The sweep of generated assets over 100,000 rows and 100,000 files in the
// generated folder, against its two unavoidable parts alone in the same run:
// reading every cache key into a set and listing the folder (names only).
//
//   BM_SweepSteadyState    nothing to delete or remove: the orphan read, the
//                          empty delete, the key-set read and the walk (one
//                          metadata read and one set lookup a file)
//   BM_SweepOf5000Orphans  5,000 rows orphaned before each pass (not timed):
//                          the same plus their delete and 5,000 removals
//   BM_KeysAndListingAlone the key-set read on a lease and a bare readdir
//
// The catalogue and the folder are made in a scratch folder removed at exit
// (TMPDIR=build puts it under the build tree).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "bench_catalogue.h"
#include "runtime/runtime.h"
#include "services/generate/generated_assets.h"
#include "storage/connection.h"
#include "storage/storage.h"

namespace {

using namespace corvale;

constexpr int kFiles = 100'000;
constexpr int kOrphans = 5'000;

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::abort();
}

template <class T>
T await(asio::awaitable<T> task) {
  std::promise<T> promise;
  auto future = promise.get_future();
  asio::co_spawn(
      runtime::task_executor(),
      [](asio::awaitable<T> t, std::promise<T>& p) -> asio::awaitable<void> {
        p.set_value(co_await std::move(t));
      }(std::move(task), promise),
      asio::detached);
  return future.get();
}

std::string key_of(int i) { return "generated/sprite-" + std::to_string(i) + "-1-v1.jpg"; }

void touch(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) die("cannot create " + path.string());
  ::close(fd);
}

struct Library {
  bench::ScratchDir dir{"corvale-bench-sweep"};
  std::filesystem::path cache = std::filesystem::path(dir.path()) / "preview-cache";
  std::optional<storage::Storage> storage;

  Library() {
    const std::string path = dir.path() + "/catalog.sqlite";
    sqlite3* db = bench::create_script_catalogue(path);
    bench::must(db, "BEGIN");
    bench::must(db,
                "INSERT INTO library_root(id,native_path,path_key,display_name) "
                "VALUES(1,x'2f6c6962',x'2f6c6962','lib')");
    bench::must(db, bench::count_to(kFiles) +
                        "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,"
                        "updated_ms) SELECT i,'video','t','t',0,0 FROM n");
    bench::must(db, bench::count_to(kFiles) +
                        "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,"
                        "display_name,byte_size,mtime_ns) SELECT i,i,1,CAST('v'||i AS BLOB),"
                        "CAST('v'||i AS BLOB),'v',1,1 FROM n");
    bench::must(db, bench::count_to(kFiles) +
                        "INSERT INTO generated_asset(file_id,file_revision,kind,recipe_version,"
                        "cache_key,byte_size,created_ms) SELECT i,1,'sprite_jpg','v1',"
                        "'generated/sprite-'||i||'-1-v1.jpg',1,0 FROM n");
    bench::must(db, "COMMIT");
    sqlite3_close(db);
    auto opened = storage::open_storage(path, storage::StorageConfig{});
    if (!opened.ok()) die(storage::to_string(opened.error()));
    storage.emplace(std::move(opened).value());
    std::filesystem::create_directories(cache / "generated");
    for (int i = 1; i <= kFiles; ++i) touch(cache / key_of(i));
  }

  void exec(const std::string& sql) const {
    auto done = storage::write_transaction(
                    *storage, [&](sqlite3* db) { return storage::exec_batch(db, sql); },
                    std::chrono::minutes(5))
                    .wait();
    if (!done.ok()) die(storage::to_string(done.error()));
  }
};

Library& library() {
  static Library made;
  return made;
}

// Every file counts as old: the sweep's "now" lies a day ahead.
std::chrono::system_clock::time_point sweep_time() {
  return std::chrono::system_clock::now() + std::chrono::hours(24);
}

uint64_t sweep(const Library& lib) {
  auto removed = await(services::sweep_orphans(*lib.storage, lib.cache, sweep_time()));
  if (!removed.ok()) die(storage::to_string(removed.error()));
  return *removed;
}

void BM_SweepSteadyState(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    if (sweep(lib) != 0) die("the steady sweep removed files");
  }
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(kFiles),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SweepSteadyState)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Gives back the rows and files of the first 5,000 files that a sweep of
// orphans took, at revision 1.
void restore_first(const Library& lib) {
  lib.exec("UPDATE file_entry SET revision=1 WHERE revision<>1;" + bench::count_to(kOrphans) +
           "INSERT OR IGNORE INTO generated_asset(file_id,file_revision,kind,recipe_version,"
           "cache_key,byte_size,created_ms) SELECT i,1,'sprite_jpg','v1',"
           "'generated/sprite-'||i||'-1-v1.jpg',1,0 FROM n");
  for (int i = 1; i <= kOrphans; ++i) touch(lib.cache / key_of(i));
}

void BM_SweepOf5000Orphans(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    state.PauseTiming();
    restore_first(lib);
    // A new revision of the first 5,000 files orphans their rows.
    lib.exec("UPDATE file_entry SET revision=2 WHERE id<=" + std::to_string(kOrphans));
    state.ResumeTiming();
    if (sweep(lib) != static_cast<uint64_t>(kOrphans)) die("the sweep missed orphans");
  }
  restore_first(lib);
}
BENCHMARK(BM_SweepOf5000Orphans)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_KeysAndListingAlone(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    auto keys =
        storage::read_leased(*lib.storage, services::kSweepOrphansLabel, services::read_cache_keys);
    if (!keys.ok()) die(storage::to_string(keys.error()));
    DIR* dir = ::opendir((lib.cache / "generated").c_str());
    if (dir == nullptr) die("cannot list the folder");
    size_t names = 0;
    while (const dirent* entry = ::readdir(dir)) names += entry->d_name[0] != '.';
    ::closedir(dir);
    if (names != static_cast<size_t>(kFiles) || keys->size() != static_cast<size_t>(kFiles)) {
      die("unexpected listing");
    }
    benchmark::DoNotOptimize(keys);
  }
}
BENCHMARK(BM_KeysAndListingAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
