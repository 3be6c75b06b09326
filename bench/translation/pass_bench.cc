// Driver passes of the translation stage over 1,000 queued translate jobs:
// each pass claims the next job in the subtitle queue's order, takes its
// work hints and runs it, and settles it. The hints loader and the job run
// are stand-ins that answer at once, so the figures are the pass's own
// catalogue and task costs: BM_TranslatePass/0 the run ends done (the
// stand-in writes nothing, so the job is left running), BM_TranslatePass/1
// it times out and the failure is recorded (queued again 5 s later). An
// iteration is 50 passes; the queue is reset between iterations, outside
// the timing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "bench_catalogue.h"
#include "bench_rows.h"
#include "services/translate/translate_driver.h"
#include "storage/connection.h"
#include "storage/storage.h"
#include "support/await_task.h"
#include "support/temp_dir.h"
#include "translation/glossary/work_hints.h"

namespace corvale::bench {
namespace {

namespace stage = translation::stage;
namespace translate = services::translate;
using TWE = translation::TranslateWorkerError;

constexpr int kJobs = 1000;
constexpr int kPasses = 50;

void BM_TranslatePass(benchmark::State& state) {
  const bool failing = state.range(0) == 1;
  testing::TempDir dir;
  auto opened = storage::open_storage(dir / "catalog.sqlite", storage::StorageConfig{});
  if (!opened.ok()) {
    state.SkipWithError(storage::to_string(opened.error()).c_str());
    return;
  }
  const storage::Storage storage = std::move(opened).value();
  run_sql(storage, kBenchRootSql);
  run_sql(storage,
          count_to(kJobs) +
              "INSERT INTO media_item(id,kind,title,normalized_title,subtitle_wanted,created_ms,"
              "updated_ms) SELECT i,'audio','t','t',1,0,0 FROM n;"
              "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
              "byte_size,mtime_ns,revision,state,is_primary) SELECT id,id,1,X'6100',"
              "CAST(id AS BLOB),'a',1,1,1,'present',1 FROM media_item;"
              "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,"
              "next_attempt_ms,payload_json) SELECT 'translate:'||id||':1:'||id||':ko:r+prompt2',"
              "id,1,'translate','queued',0,json_object('config_digest','" +
              std::string(64, 'd') +
              "','target','ko','model_revision','r+prompt2','audio_job',id) FROM file_entry;");

  stage::StageContext ctx{.storage = storage, .worker = nullptr, .lease_owner = "translate:1:1"};
  records::EngineConfig runtime;
  runtime.spec.revision = "r";
  std::atomic<bool> restart{false};
  const stage::TranslateRunRequest request{
      .runtime = runtime, .targets = {"ko"}, .restart = restart, .progress = {}};
  translate::TranslateDriverDeps deps;
  deps.log = [](std::string_view) {};
  deps.load_hints = [](storage::Storage, int64_t,
                       std::string) -> asio::awaitable<std::optional<translation::WorkHints>> {
    co_return std::nullopt;
  };
  deps.run = [failing](stage::ClaimedTranslateJob& job, const stage::TranslateRunRequest&,
                       stage::StageContext&, int64_t& stored, std::string,
                       std::shared_ptr<translation::WorkHints>)
      -> asio::awaitable<Result<stage::TranslateJobOutcome, TWE>> {
    if (failing) co_return Err{TWE(TWE::TimedOut{})};
    stored += 1;
    co_return stage::TranslateJobOutcome{stage::TranslateJobOutcome::Kind::Done, job.job_id,
                                         job.media_id, stored};
  };
  const auto want =
      failing ? translate::TranslatePassOutcome::Kind::Requeued : translate::TranslatePassOutcome::Kind::Done;

  for (auto _ : state) {
    state.PauseTiming();
    run_sql(storage,
            "UPDATE job SET state='queued',lease_owner=NULL,lease_until_ms=NULL,attempts=0,"
            "next_attempt_ms=0,error_code=NULL");
    state.ResumeTiming();
    for (int i = 0; i < kPasses; ++i) {
      auto got = testing::await_on_runtime(translate::translate_next_job(ctx, request, deps));
      if (!got.ok() || got->kind != want) {
        state.SkipWithError(got.ok() ? "unexpected pass" : to_string(got.error()).c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_TranslatePass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvale::bench
