// Costs of the root operations: placing every root among the others for
// list_roots (quadratic in the number of roots), purging a root of 5,000
// files with a transcript each through remove_root_db, whose every write
// must stay inside the writer's 50 ms budget, beside its floor: the same
// rows deleted in one transaction; and purging a root whose 10,000 spans
// each carry a subtitle edit, where every deleted span looks up its edits.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "roots/root_listing.h"
#include "roots/root_removal.h"
#include "runtime/runtime.h"
#include "scan/path_blob.h"
#include "scratch_dir.h"

namespace corvale::commands {
namespace {

using roots::place_roots;
using roots::StoredRoot;

void BM_PlaceRoots(benchmark::State& state) {
  std::vector<StoredRoot> roots;
  const int64_t n = state.range(0);
  for (int64_t i = 0; i < n; ++i) {
    StoredRoot r;
    r.id = i + 1;
    r.name = "r";
    r.available = true;
    // Groups of ten nested folders under a shared top.
    r.path = "/library/group" + std::to_string(i / 10);
    for (int64_t d = 0; d < i % 10; ++d) r.path += "/level" + std::to_string(d);
    roots.push_back(std::move(r));
  }
  for (auto _ : state) benchmark::DoNotOptimize(place_roots(roots));
  state.SetComplexityN(n);
}
BENCHMARK(BM_PlaceRoots)->Arg(100)->Arg(1000)->Arg(2000)->Complexity(benchmark::oNSquared);

bool exec(const storage::Storage& s, std::string sql) {
  return storage::write_transaction(
             s,
             [sql](sqlite3* db) -> Result<bool, storage::StorageError> {
               return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
             },
             std::chrono::seconds(60))
      .wait()
      .value_or(false);
}

// One root of `files` audio files, each with a transcript of `lines` lines.
bool fill_root(const storage::Storage& s, int64_t files, int64_t lines = 200) {
  const std::string blob = scan::encode_path_blob("/library/bench");
  std::string hex;
  for (unsigned char c : blob) {
    static const char* digits = "0123456789ABCDEF";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return exec(
      s,
      "INSERT OR IGNORE INTO processor VALUES('p','native','m','r',NULL,'MIT','{}');"
      "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'" +
          hex + "',X'" + hex +
          "','bench');"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
          std::to_string(files) +
          ") INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) "
          "SELECT i,'audio','t','t',1,1 FROM n;"
          "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
          "byte_size,mtime_ns) SELECT id,id,1,CAST(id AS BLOB),CAST(id AS BLOB),'f',1,1 "
          "FROM media_item;"
          "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,config_digest,"
          "provider,precision,completed_ms,elapsed_ms) SELECT id,id,1,'audio','p','d','cpu',"
          "'f32',1,0 FROM file_entry;"
          "WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT j+1 FROM k WHERE j<" +
          std::to_string(lines - 1) +
          ") "
          "INSERT INTO analysis_span(run_id,ordinal,kind) SELECT r.id,k.j,'speech' "
          "FROM analysis_run r, k;");
}

void BM_RemoveRootWithTranscripts(benchmark::State& state) {
  const bench::ScratchDir scratch("corvale-bench");  // removed when the benchmark ends
  const std::filesystem::path dir = scratch.path();
  {
    auto storage =
        storage::open_storage((dir / "catalog.sqlite").string(), storage::StorageConfig{});
    if (!storage.ok()) {
      state.SkipWithError("open_storage failed");
    } else {
      for (auto _ : state) {
        state.PauseTiming();
        const bool filled = fill_root(*storage, state.range(0));
        state.ResumeTiming();
        if (!filled) {
          state.SkipWithError("fill failed");
          break;
        }
        auto done = asio::co_spawn(runtime::task_executor(), roots::remove_root_db(*storage, 1),
                                   asio::use_future)
                        .get();
        if (!done) {
          state.SkipWithError(storage::to_string(done.error()).c_str());
          break;
        }
        state.PauseTiming();
        exec(*storage, "DELETE FROM excluded_root");
        state.ResumeTiming();
      }
    }
  }
}
BENCHMARK(BM_RemoveRootWithTranscripts)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A root of 50 files with 200 lines each, every line edited in a subtitle
// project of a work outside the root, so the span sweep deletes 10,000 spans
// and each one's cascade looks for its edit among 10,000.
void BM_RemoveRootWithSubtitleEdits(benchmark::State& state) {
  const bench::ScratchDir scratch("corvale-bench");
  const std::filesystem::path dir = scratch.path();
  auto storage = storage::open_storage((dir / "catalog.sqlite").string(), storage::StorageConfig{});
  if (!storage.ok()) {
    state.SkipWithError("open_storage failed");
    return;
  }
  const int64_t edits = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    const bool filled =
        fill_root(*storage, edits / 200) &&
        exec(*storage,
             "INSERT OR IGNORE INTO work(id,title) VALUES(1,'kept');"
             "INSERT OR IGNORE INTO subtitle_project(id,work_id,target_lang,rights,created_ms,"
             "updated_ms) VALUES(1,1,'en','own_work',1,1);"
             "INSERT INTO subtitle_edit(project_id,span_id,text,updated_ms) SELECT 1,id,'t',1 "
             "FROM analysis_span;");
    state.ResumeTiming();
    if (!filled) {
      state.SkipWithError("fill failed");
      break;
    }
    auto done = asio::co_spawn(runtime::task_executor(), roots::remove_root_db(*storage, 1),
                               asio::use_future)
                    .get();
    if (!done) {
      state.SkipWithError(storage::to_string(done.error()).c_str());
      break;
    }
    state.PauseTiming();
    exec(*storage, "DELETE FROM excluded_root");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RemoveRootWithSubtitleEdits)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The floor of the purge: the same rows deleted in one transaction with no
// budget (spans, files with their cascades, media items, the root), the
// exclusion recorded as the purge does.
void BM_RemoveRootOneTransaction(benchmark::State& state) {
  const bench::ScratchDir scratch("corvale-bench");
  const std::filesystem::path dir = scratch.path();
  auto storage = storage::open_storage((dir / "catalog.sqlite").string(), storage::StorageConfig{});
  if (!storage.ok()) {
    state.SkipWithError("open_storage failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    const bool filled = fill_root(*storage, state.range(0));
    state.ResumeTiming();
    if (!filled) {
      state.SkipWithError("fill failed");
      break;
    }
    const bool done = exec(
        *storage,
        "INSERT OR IGNORE INTO excluded_root(native_path,added_ms) SELECT native_path,1 FROM "
        "library_root WHERE id=1;"
        "DELETE FROM analysis_span WHERE run_id IN (SELECT r.id FROM analysis_run r JOIN "
        "file_entry f ON f.id=r.file_id WHERE f.root_id=1);"
        "CREATE TEMP TABLE gone AS SELECT media_id FROM file_entry WHERE root_id=1;"
        "DELETE FROM file_entry WHERE root_id=1;"
        "DELETE FROM media_item WHERE id IN (SELECT media_id FROM gone) AND NOT EXISTS(SELECT 1 "
        "FROM file_entry WHERE media_id=media_item.id);"
        "DROP TABLE gone;"
        "DELETE FROM library_root WHERE id=1;");
    if (!done) {
      state.SkipWithError("delete failed");
      break;
    }
    state.PauseTiming();
    exec(*storage, "DELETE FROM excluded_root");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RemoveRootOneTransaction)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace corvale::commands
