// The translation stage at library scale: 200k present audio files of
// wanted media, half of them with a done audio job. One iteration of the
// insert benchmark is one full pass of the translate-job insert over every
// file id in batches of 400, each batch its own transaction as the stage
// runs it; the counters give the longest batch in milliseconds and how many
// batches ran over the 50 ms write budget. The first pass inserts 100k jobs,
// later passes find every key present (the steady state).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench_catalogue.h"
#include "bench_rows.h"
#include "storage/statement.h"
#include "translation/stage/config_digest.h"
#include "translation/stage/lanes.h"
#include "translation/stage/pending_lines.h"
#include "translation/stage/stage_pass.h"
#include "services/translate/stage_task.h"
#include "translation/stage/translate_job_insert.h"
#include "resources_budget/budget.h"
#include "support/await_task.h"

namespace corvale::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kFiles = 200'000;
constexpr int kBatch = 400;
const std::string kRevision = "r+prompt2";

sqlite3* insert_catalogue() {
  static sqlite3* db = [] {
    const std::string path = catalogue_folder("corvale-bench-translation") + "/insert.sqlite";
    sqlite3* made = create_script_catalogue(path);
    const std::string digest(64, 'a');
    must(made, "BEGIN");
    must(made, kBenchRootSql);
    must(made, count_to(kFiles) +
                   "INSERT INTO media_item(id,kind,title,normalized_title,subtitle_wanted,"
                   "created_ms,updated_ms) SELECT i,'audio','t','t',1,0,0 FROM n");
    must(made,
         "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
         "byte_size,mtime_ns) SELECT id,id,1,X'6100',CAST(id AS BLOB),'a',1,1 FROM media_item");
    must(made,
         "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) SELECT "
         "'audio:'||id||':1:" +
             digest + "',id,1,'audio','done','{}' FROM file_entry WHERE id%2=0 ORDER BY id");
    must(made, "COMMIT");
    return made;
  }();
  return db;
}

void BM_TranslateJobInsertFullPass(benchmark::State& state) {
  sqlite3* db = insert_catalogue();
  const auto digests = translation::stage::translation_target_digests(kRevision, {"ko"});
  double longest_ms = 0;
  int64_t over_budget = 0;
  uint64_t inserted = 0;
  for (auto _ : state) {
    for (int64_t after = 0; after < kFiles; after += kBatch) {
      const auto start = SteadyClock::now();
      must(db, "BEGIN IMMEDIATE");
      auto r = translation::stage::insert_translate_jobs(db, after, after + kBatch, kRevision,
                                                         digests, 0);
      if (!r.ok()) state.SkipWithError(storage::to_string(r.error()).c_str());
      must(db, "COMMIT");
      const double ms =
          std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
      longest_ms = std::max(longest_ms, ms);
      if (ms > 50) ++over_budget;
      if (r.ok()) inserted += *r;
    }
  }
  state.counters["longest_batch_ms"] = longest_ms;
  state.counters["batches_over_50ms"] = static_cast<double>(over_budget);
  state.counters["inserted"] = static_cast<double>(inserted);
}
BENCHMARK(BM_TranslateJobInsertFullPass)->Unit(benchmark::kMillisecond)->Iterations(3);

// The stage's own full pass: queue_translate_batch from file id 0 until no
// file follows, each batch its own transaction (the 200k-file catalogue,
// once its jobs exist: the steady state of every later pass).
void BM_StageFullPass(benchmark::State& state) {
  sqlite3* db = insert_catalogue();
  const auto digests = translation::stage::translation_target_digests(kRevision, {"ko"});
  double longest_ms = 0;
  int64_t batches = 0;
  for (auto _ : state) {
    std::optional<int64_t> after = 0;
    while (after) {
      const auto start = SteadyClock::now();
      must(db, "BEGIN IMMEDIATE");
      auto r = translation::stage::queue_translate_batch(db, kRevision, digests, *after, 0);
      must(db, "COMMIT");
      if (!r.ok()) {
        state.SkipWithError(storage::to_string(r.error()).c_str());
        break;
      }
      longest_ms = std::max(
          longest_ms,
          std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
      after = r->next_after;
      ++batches;
    }
  }
  state.counters["longest_batch_ms"] = longest_ms;
  state.counters["batches"] = static_cast<double>(batches);
}
BENCHMARK(BM_StageFullPass)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace corvale::bench

// The lanes and the pending read: 200k present files of wanted media, one
// active transcript run each with five speech lines (1M spans), a done
// audio job each and 300k translate jobs (files 1..150k, "ko" and "en"),
// every one done, so the lanes that find nothing walk their whole range.
namespace corvale::bench {
namespace {

constexpr int kLaneFiles = 200'000;
const std::string kLaneRevision = "r+prompt2";
const std::string kLaneDigest(64, 'a');

storage::Storage& lanes_catalogue() {
  static storage::Storage* made = [] {
    const std::string path = catalogue_folder("corvale-bench-translation") + "/lanes.sqlite";
    sqlite3* db = create_script_catalogue(path);
    must(db, "BEGIN");
    must(
        db,
        std::string(kBenchRootSql) +
            "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
            "VALUES('asr','whisper','m','1','MIT','{}');"
            "INSERT INTO app_setting(key,value_json,updated_ms) "
            "VALUES('subtitles.bulk_ms','500',0)");
    must(db,
         count_to(kLaneFiles) +
             "INSERT INTO media_item(id,work_id,kind,title,normalized_title,subtitle_wanted,"
             "subtitle_wanted_ms,created_ms,updated_ms) SELECT i,NULL,'audio','t','t',1,500,0,0 "
             "FROM n");
    must(db,
         "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
         "byte_size,mtime_ns) SELECT id,id,1,X'6100',CAST(id AS BLOB),'a',1,1 FROM media_item");
    must(db,
         "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,config_digest,"
         "provider,precision,active,completed_ms,elapsed_ms) SELECT id,id,1,'asr','asr','d','cpu',"
         "'f32',1,0,0 FROM file_entry");
    must(db, count_to(5) +
                 "INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text) SELECT r.id,"
                 "n.i,'speech',n.i*1000,n.i*1000+500,'こんにちは、今日はいい天気ですね' FROM "
                 "analysis_run r, n ORDER BY r.id,n.i");
    must(db,
         "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) SELECT "
         "'audio:'||id||':1:" +
             kLaneDigest + "',id,1,'audio','done','{\"config_digest\":\"" + kLaneDigest +
             "\"}' FROM file_entry ORDER BY id");
    for (const char* target : {"en", "ko"}) {
      const std::string t = target;
      must(db,
           "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) "
           "SELECT 'translate:'||id||':1:'||id||':" +
               t + ":" + kLaneRevision +
               "',id,1,'translate','done',json_object('config_digest',"
               "'d','target','" +
               t + "','model_revision','" + kLaneRevision +
               "','audio_job',id) FROM file_entry WHERE id<=150000 ORDER BY id");
    }
    must(db, "COMMIT");
    sqlite3_close(db);
    auto opened = storage::open_storage(path, storage::StorageConfig{});
    if (!opened.ok()) {
      std::fprintf(stderr, "%s\n", storage::to_string(opened.error()).c_str());
      std::abort();
    }
    return new storage::Storage(std::move(opened).value());
  }();
  return *made;
}

template <class F>
void run_lane(benchmark::State& state, F ask) {
  const storage::Storage& s = lanes_catalogue();
  for (auto _ : state) {
    auto r = ask(s);
    if (!r.ok()) state.SkipWithError(storage::to_string(r.error()).c_str());
    benchmark::DoNotOptimize(r);
  }
}

constexpr int64_t kLaneNow = 1'700'000'000'000;
const std::string kTargets = R"(["ko","en"])";

void BM_LaneFastWaiting(benchmark::State& state) {
  run_lane(state, [](const storage::Storage& s) {
    return translation::stage::fast_waiting(s, kLaneRevision, kTargets, kLaneNow, 1);
  });
}
void BM_LaneFocusWaiting(benchmark::State& state) {
  run_lane(state, [](const storage::Storage& s) {
    return translation::stage::focus_waiting(s, kLaneRevision, kTargets, 100, kLaneNow, true);
  });
}
void BM_LaneFocusWarming(benchmark::State& state) {
  run_lane(state, [](const storage::Storage& s) {
    return translation::stage::focus_warming(s, kLaneDigest, 100, kLaneNow);
  });
}
void BM_LaneHeld(benchmark::State& state) {
  run_lane(state, [](const storage::Storage& s) {
    return translation::stage::held(s, kLaneRevision, kTargets);
  });
}
void BM_LanePaused(benchmark::State& state) {
  run_lane(state, [](const storage::Storage& s) { return translation::stage::paused(s); });
}
void BM_PendingAfter(benchmark::State& state) {
  const bool with_cursor = state.range(0) != 0;
  run_lane(state, [with_cursor](const storage::Storage& s) {
    std::optional<translation::stage::LineCursor> cursor;
    if (with_cursor) cursor = translation::stage::LineCursor{2000, 0};
    return translation::stage::pending_after(s, 123'456, 1, "ko", kLaneRevision, 48, cursor);
  });
}
BENCHMARK(BM_LaneFastWaiting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneFocusWaiting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneFocusWarming)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneHeld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanePaused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PendingAfter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A whole turn of the stage task with nothing to do, on the lanes'
// catalogue (every transcript translated, nothing pending): the settings
// read, the readiness check, the budget permit, a driver pass whose claim
// finds nothing, the idle bookkeeping and the held read. The waits return at
// once, the worker is a stand-in that is never started, and the first turn
// (the full pass over every file) runs before the timing.
void BM_StageIdleTurn(benchmark::State& state) {
  using namespace translation::stage;
  using namespace services::translate;
  using translation::TranslateWorkerSlot;
  using translation::TranslateWorkerError;
  storage::Storage s = lanes_catalogue();
  auto stage_state = std::make_shared<TranslationState>(s, nullptr);
  stage_state->runtime.server_path = "/proc/self/exe";  // any existing file
  resources_budget::BudgetDeps b = resources_budget::system_budget_deps();
  b.sleep = [](std::chrono::milliseconds) {};
  b.schedule = [](std::chrono::milliseconds, std::function<void()> fn) { fn(); };
  b.translation_wake = std::make_shared<WakeSignal>();
  resources_budget::ResourceBudget budget(std::move(b));

  TranslationStageDeps deps;
  deps.budget = &budget;
  deps.wake = std::make_shared<WakeSignal>();
  RequestFlag resync;
  AudioJobSet transcribed;
  deps.resync = &resync;
  deps.transcribed = &transcribed;
  deps.wait_wake = [](std::chrono::milliseconds) -> asio::awaitable<bool> { co_return false; };
  deps.sleep = [](std::chrono::milliseconds) -> asio::awaitable<void> { co_return; };
  deps.pack_installed = [](const TranslationRuntime&) { return true; };
  deps.media_config_digest = [] { return std::optional<std::string>(kLaneDigest); };
  deps.audio_pending = [](std::string_view) -> Result<bool, std::string> { return false; };
  deps.worker_running = [](const TranslateWorkerSlot&) { return false; };
  deps.stop_worker = [](TranslateWorkerSlot&) -> asio::awaitable<void> { co_return; };
  deps.ensure_worker = [](TranslateWorkerSlot&, const records::EngineConfig&)
      -> asio::awaitable<Result<void, TranslateWorkerError>> {
    co_return Result<void, TranslateWorkerError>{};
  };
  deps.log = [](std::string_view) {};
  TranslationStageTask task(stage_state, std::move(deps));
  testing::await_on_runtime(task.start());
  testing::await_on_runtime(task.turn());
  for (auto _ : state) testing::await_on_runtime(task.turn());
}
BENCHMARK(BM_StageIdleTurn)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::bench
