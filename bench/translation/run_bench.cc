// One whole translate job through the job runner: 960 speech lines claimed,
// read in batches of 48 with their prefetch, sent to the scripted stand-in
// worker (which answers at once), stored batch by batch with a progress
// event each, and committed done. The worker's own time is next to nothing,
// so lines per second measures the runner's catalogue and event costs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "bench_catalogue.h"
#include "bench_rows.h"
#include "storage/connection.h"
#include "storage/storage.h"
#include "support/await_task.h"
#include "support/temp_dir.h"
#include "translation/stage/translate_run.h"
#include "translation/worker_client/translate_worker.h"
#include "worker/protocol/pipe_end.h"

namespace corvale::bench {
namespace {

namespace stage = translation::stage;

constexpr int kLines = 960;
const std::string kRevision = "r+prompt2";

void BM_WholeTranslateJob(benchmark::State& state) {
  worker::ignore_broken_pipe_signal();
  testing::TempDir dir;
  {
    std::FILE* script = std::fopen((dir / "script").c_str(), "w");
    std::fputs("serve\n", script);
    std::fclose(script);
  }
  ::setenv("CORVALE_FAKE_WORKER_SCRIPT", (dir / "script").c_str(), 1);
  auto opened = storage::open_storage(dir / "catalog.sqlite", storage::StorageConfig{});
  if (!opened.ok()) {
    state.SkipWithError(storage::to_string(opened.error()).c_str());
    return;
  }
  const storage::Storage storage = std::move(opened).value();
  run_sql(storage, kBenchRootSql);
  run_sql(storage,
          "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
          "VALUES('asr','whisper','m','1','MIT','{}');"
          "INSERT INTO media_item(id,kind,title,normalized_title,subtitle_wanted,created_ms,"
          "updated_ms) VALUES(1,'audio','t','t',1,0,0);"
          "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
          "byte_size,mtime_ns,revision,state,is_primary) VALUES(1,1,1,X'6100',X'6100','a',1,1,1,"
          "'present',1);"
          "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,config_digest,"
          "provider,precision,active,completed_ms,elapsed_ms) VALUES(1,1,1,'asr','asr','d','cpu',"
          "'f32',1,0,0);" +
              count_to(kLines) +
              "INSERT INTO analysis_span(id,run_id,ordinal,kind,start_ms,end_ms,text) SELECT i,1,"
              "i,'speech',i*1000,i*1000+500,'お兄ちゃん、今日もお疲れさまでした。その'||i||'。' "
              "FROM n;"
              "INSERT INTO job(id,idempotency_key,file_id,input_revision,stage,state,"
              "next_attempt_ms,payload_json) VALUES(1,'translate:1:1:1:ko:" +
              kRevision + "',1,1,'translate','queued',0,'{\"config_digest\":\"" +
              std::string(64, 'd') + "\",\"target\":\"ko\",\"model_revision\":\"" + kRevision +
              "\",\"audio_job\":1}');");

  auto slot = std::make_shared<translation::TranslateWorkerSlot>(
      translation::new_translate_worker_slot(FAKE_WORKER_PATH, false));
  stage::StageContext ctx{.storage = storage, .worker = slot, .lease_owner = "translate:1:1"};
  records::EngineConfig runtime;
  runtime.spec.revision = "bench";
  runtime.threads = 4;  // a fixed count: no pacing
  std::atomic<bool> restart{false};
  std::atomic<uint64_t> events{0};
  const stage::TranslateRunRequest request{
      .runtime = runtime,
      .targets = {"ko"},
      .restart = restart,
      .progress = [&events](int64_t, std::string_view, uint64_t, uint64_t) { ++events; },
  };
  const stage::TranslateRunDeps deps;

  for (auto _ : state) {
    state.PauseTiming();
    run_sql(storage,
            "DELETE FROM transcript_translation;"
            "UPDATE job SET state='queued',lease_owner=NULL,lease_until_ms=NULL,attempts=0,"
            "next_attempt_ms=0,progress_done=0 WHERE id=1");
    stage::TranslateClaimRequest claim;
    claim.model_revision = kRevision;
    claim.targets_json = R"(["ko"])";
    claim.lease_owner = ctx.lease_owner;
    claim.now_ms = deps.clock->now_ms();
    claim.lease_until_ms = claim.now_ms + stage::kTranslateLeaseMs;
    auto claimed = storage::write_transaction(storage, [claim](sqlite3* db) {
                     return stage::claim_translate_job(db, claim);
                   }).wait();
    if (!claimed.ok() || !*claimed) {
      state.SkipWithError("the job could not be claimed");
      break;
    }
    stage::ClaimedTranslateJob job = **claimed;
    int64_t stored = 0;
    state.ResumeTiming();

    auto end = testing::await_on_runtime(stage::run_translate_job(
        job, request, job.media_id, ctx, job.job_id, stored, kRevision, nullptr, deps));
    if (!end.ok() || stored != kLines) {
      state.SkipWithError(end.ok() ? "lines missing" : to_string(end.error()).c_str());
      break;
    }
  }
  testing::await_on_runtime(translation::stop_translate_worker(*slot));
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["lines_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kLines), benchmark::Counter::kIsRate);
  state.counters["events"] = static_cast<double>(events.load());
}
BENCHMARK(BM_WholeTranslateJob)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvale::bench
