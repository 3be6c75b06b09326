// list_excluded over 100,000 exclusions: 500 inside a library root and the
// rest outside every root, most of them missing on disk (100 exist). Times
// the whole command body: the read of the rows and roots on one lease and
// the entries with one lstat each.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "commands/works/excluded_folders.h"
#include "runtime/runtime.h"
#include "scan/path_blob.h"
#include "scratch_dir.h"
#include "storage/statement.h"

namespace corvale::commands {
namespace {

// Stores one library root and a long list of exclusions, then times list_excluded on the task
// executor while the benchmark thread waits for its future. The rows and the files on disk are
// written in different places and meet only through their names, "RJ" followed by 1000000 + i, so
// both loops have to build them alike. Filling happens once, ahead of the timed loop.
constexpr int64_t kRows = 100000;
// Must divide kRows: 100000 / 500 = 200, so rows 0, 200, 400 up to 99800 go inside the library.
constexpr int64_t kInside = 500;
// Stays below 200, so that files 1 to 100 belong to rows stored under elsewhere. Row 200 is a
// library row, and a file for it in elsewhere would match nothing.
constexpr int64_t kOnDisk = 100;

bool fill(const storage::Storage& s, const std::string& dir) {
  auto r = storage::write_transaction(
               s,
               [&dir](sqlite3* db) -> Result<bool, storage::StorageError> {
                 auto root = TRY(storage::Statement::prepare(
                     db,
                     "INSERT INTO library_root(native_path,path_key,display_name) "
                     "VALUES(?1,?1,'library')"));
                 root.bind_blob(1, scan::encode_path_blob(dir + "/library"));
                 TRY(root.run());
                 auto row = TRY(storage::Statement::prepare(
                     db, "INSERT INTO excluded_root(native_path,added_ms) VALUES(?1,?2)"));
                 for (int64_t i = 0; i < kRows; ++i) {
                   const std::string name = "RJ" + std::to_string(1000000 + i) + " Title";
                   const std::string path = i % (kRows / kInside) == 0 ? dir + "/library/" + name
                                                                       : dir + "/elsewhere/" + name;
                   // SQLite refuses new bindings on a statement that has been stepped, so the
                   // reset comes first; one prepared insert then serves every row.
                   row.reset().bind_blob(1, scan::encode_path_blob(path)).bind(2, i);
                   TRY(row.run());
                 }
                 return true;
               },
               std::chrono::seconds(120))
               .wait();
  return r.ok() && *r;
}

void BM_ListExcluded(benchmark::State& state) {
  // Declared before the storage and the desktop state, so it is destroyed after them.
  const bench::ScratchDir scratch("corvale-bench");
  const std::filesystem::path dir = scratch.path();
  std::filesystem::create_directories(dir / "elsewhere");
  for (int64_t i = 1; i <= kOnDisk; ++i)
    std::ofstream(dir / "elsewhere" / ("RJ" + std::to_string(1000000 + i) + " Title")) << "x";
  auto storage = storage::open_storage((dir / "catalog.sqlite").string(), storage::StorageConfig{});
  auto desktop = storage.ok() ? new_desktop_state(*storage, dir / "preview-cache")
                              : Result<DesktopState, std::string>(Err{std::string("no storage")});
  // A failed open also leaves desktop without a value, so the storage is read only once it is
  // known to be open.
  if (!desktop.ok() || !fill(*storage, dir.string())) {
    state.SkipWithError("set-up failed");
    return;
  }
  size_t listed = 0;
  for (auto _ : state) {
    // The lambda captures nothing and takes the catalogue by value, so the coroutine frame owns
    // what it uses. asio completes with a default-made value when a coroutine throws; the optional
    // provides one whatever Result allows.
    auto run = [](storage::Storage catalogue)
        -> asio::awaitable<std::optional<Result<std::vector<ExcludedEntry>, WorksError>>> {
      auto call = list_excluded(std::move(catalogue));
      co_return co_await std::move(call);
    };
    auto entries =
        *asio::co_spawn(runtime::task_executor(), run(desktop->storage), asio::use_future).get();
    if (!entries) {
      state.SkipWithError(to_string(entries.error()).c_str());
      break;
    }
    listed = entries->size();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListExcluded)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace corvale::commands
