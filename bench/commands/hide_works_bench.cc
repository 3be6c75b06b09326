// Hiding one work of 2,000 files that carries 200,000 transcript lines, each
// with a translation: every write of the hiding must stay inside the
// writer's 50 ms budget. Reports the number of write transactions of the
// exclusion and purge, the longest of them (its statements on the writer
// thread) and the retries with a smaller limit after an overrun.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/works/hide_works.h"
#include "runtime/runtime.h"
#include "scan/path_blob.h"
#include "scratch_dir.h"
#include "storage/statement.h"

namespace corvale::commands {
namespace {

// Builds one work with its files, runs, spans and translations, hides it through hide_works and
// times that call; filling and clearing are done with the timer paused. The purge reports its
// steps to an observer, which separates real writes from lowered limits, and the counters are
// worked out from both after the loop. The rows use fixed ids, so an iteration can fill the
// catalogue only if the previous one left no work, media item or root behind.
constexpr int64_t kWorkId = 1;

// Root 1 at /library/bench; work 1 "RJ01234567" with `files` tracks in
// "RJ01234567 Title/mp3", each with `lines` spans and one translation each.
bool fill_work(const storage::Storage& s, int64_t files, int64_t lines) {
  // Two kinds of failure come back: an error from a prepared statement through TRY, and a plain
  // false from exec. The latter is a successful Result holding false, so the end of the function
  // tests both.
  auto r =
      storage::write_transaction(
          s,
          [files, lines](sqlite3* db) -> Result<bool, storage::StorageError> {
            auto exec = [db](const std::string& sql) {
              return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
            };
            // The processor row is not deleted between iterations, so its insert ignores a
            // duplicate. The work is inserted plainly: if the last hiding had left it, the fill
            // would fail here.
            if (!exec("INSERT OR IGNORE INTO processor VALUES('p','native','m','r',NULL,"
                      "'MIT','{}');"
                      "INSERT INTO work(id,title,rj_code) VALUES(1,'Title','RJ01234567');"))
              return false;
            auto root = TRY(storage::Statement::prepare(
                db,
                "INSERT INTO library_root(id,native_path,path_key,display_name) "
                "VALUES(1,?1,?1,'bench')"));
            root.bind_blob(1, scan::encode_path_blob("/library/bench"));
            TRY(root.run());
            auto media = TRY(storage::Statement::prepare(
                db,
                "INSERT INTO media_item(id,work_id,kind,title,normalized_title,created_ms,"
                "updated_ms,subtitle_wanted) VALUES(?1,1,'audio','t','t',1,1,1)"));
            auto file = TRY(storage::Statement::prepare(
                db,
                "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,"
                "display_name,byte_size,mtime_ns) VALUES(?1,?1,1,?2,?2,'f',1,1)"));
            // Media item and file share the id i, and the analysis run below takes the file's id
            // too, so the three tables line up one to one.
            for (int64_t i = 1; i <= files; ++i) {
              media.reset().bind(1, i);
              TRY(media.run());
              file.reset().bind(1, i).bind_blob(
                  2, scan::encode_path_blob("RJ01234567 Title/mp3/" + std::to_string(i) + ".mp3"));
              TRY(file.run());
            }
            // The counter k runs from 0 to lines - 1 and is joined to every run: 2,000 runs with
            // 100 values give 200,000 spans, then one translation for each. The seed row 0 is
            // emitted before the limit is tested, so a lines value of 0 would still give one span
            // per file.
            return exec(
                "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,"
                "config_digest,provider,precision,completed_ms,elapsed_ms) SELECT id,id,1,"
                "'audio','p','d','cpu','f32',1,0 FROM file_entry;"
                "WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT j+1 FROM k WHERE j<" +
                std::to_string(lines - 1) +
                ") INSERT INTO analysis_span(run_id,ordinal,kind,text) SELECT r.id,k.j,"
                "'speech','a spoken line' FROM analysis_run r, k;"
                "INSERT INTO transcript_translation(span_id,target_lang,model_revision,text,"
                "created_ms) SELECT id,'en','m1','a translated line',1 FROM analysis_span;");
          },
          std::chrono::seconds(120))
          .wait();
  return r.ok() && *r;
}

void BM_HideWorkWithTranscripts(benchmark::State& state) {
  const bench::ScratchDir scratch("corvale-bench");  // removed when the benchmark ends
  const std::filesystem::path dir = scratch.path();
  {
    auto storage =
        storage::open_storage((dir / "catalog.sqlite").string(), storage::StorageConfig{});
    auto desktop = storage.ok() ? new_desktop_state(*storage, dir / "preview-cache")
                                : Result<DesktopState, std::string>(Err{std::string("no storage")});
    if (!desktop.ok()) {
      state.SkipWithError("set-up failed");
    } else {
      int64_t writes = 0;
      int64_t retries = 0;
      std::chrono::nanoseconds longest{0};
      for (auto _ : state) {
        state.PauseTiming();
        const bool filled = fill_work(*storage, state.range(0), state.range(1));
        state.ResumeTiming();
        if (!filled) {
          state.SkipWithError("fill failed");
          break;
        }
        // The observer holds references to this mutex and to the totals outside the loop. That
        // holds because the future is waited for before the iteration ends.
        std::mutex mu;
        WorksServices services;
        services.subtitle_focus = [] { return int64_t{0}; };
        services.set_subtitle_focus = [](int64_t) {};
        // Called while the hiding runs on other threads than the benchmark's, hence the lock
        // around the totals.
        services.purge.observe = [&](const catalog::PurgeStep& step) {
          std::lock_guard lock(mu);
          using Kind = catalog::PurgeStep::Kind;
          // These kinds announce a smaller limit and are not writes themselves, so they count as
          // retries and stay out of both the write count and the longest time.
          if (step.kind == Kind::SpanLimit || step.kind == Kind::PairLimit ||
              step.kind == Kind::WorkLimit) {
            ++retries;
            return;
          }
          ++writes;
          longest = std::max(longest, step.elapsed);
        };
        // Captures nothing; desktop and services are parameters, so the coroutine keeps its own
        // copies after the closure has gone.
        auto hide = [](DesktopState desktop, WorksServices services)
            -> asio::awaitable<std::optional<Result<HideWorksResult, WorksError>>> {
          std::vector<int64_t> ids{kWorkId};
          auto call = hide_works(std::move(desktop), std::move(ids), std::move(services));
          co_return co_await std::move(call);
        };
        auto hidden =
            asio::co_spawn(runtime::task_executor(), hide(*desktop, services), asio::use_future)
                .get();
        const auto& done = *hidden;
        // Success alone is not enough: one id was passed, so exactly one work must be reported
        // done, or the figures would describe a hiding that did not happen.
        if (!done || done->done != 1) {
          state.SkipWithError(
              (done ? std::string("work not hidden") : to_string(done.error())).c_str());
          break;
        }
        state.PauseTiming();
        // Takes away the new exclusion and root 1, whose id and path the next fill inserts again.
        auto cleared = storage::write_transaction(*storage, [](sqlite3* db) {
                         sqlite3_exec(db, "DELETE FROM excluded_root; DELETE FROM library_root",
                                      nullptr, nullptr, nullptr);
                         return Result<bool, storage::StorageError>(true);
                       }).wait();
        benchmark::DoNotOptimize(cleared);
        state.ResumeTiming();
      }
      // Writes and retries are averages per iteration, while the longest write is the maximum over
      // all of them. The lower bound of 1 avoids dividing by zero when the loop stopped early.
      const double runs = static_cast<double>(std::max<int64_t>(1, state.iterations()));
      state.counters["writes"] = static_cast<double>(writes) / runs;
      state.counters["longest_write_ms"] =
          std::chrono::duration<double, std::milli>(longest).count();
      state.counters["retries"] = static_cast<double>(retries) / runs;
      // A fixed number printed next to longest_write_ms for comparison.
      state.counters["budget_ms"] = 50;
    }
  }
}
// The arguments are files and lines per file. The second iteration also shows that the catalogue
// can be filled again after a hiding.
BENCHMARK(BM_HideWorkWithTranscripts)
    ->Args({2000, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
}  // namespace corvale::commands
