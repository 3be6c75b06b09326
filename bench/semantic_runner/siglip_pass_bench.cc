// Whole passes of the semantic stage on 1,000 present images with automatic
// tagging on: each pass tops up the queue (the steady state: every image
// has its job), claims the next job, runs the attempt beside its heartbeat
// ticker and settles it. The embedding is a stand-in that answers at once,
// so the figures are the pass's own catalogue and task costs:
// BM_SiglipPass/0 the embedding succeeds (the job is left running, as the
// stand-in commits nothing), BM_SiglipPass/1 it fails and the failure is
// recorded (queued again 5 s later). An iteration is 50 passes; the queue is
// reset between iterations, outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "records/semantic_config.h"
#include "runtime/runtime.h"
#include "bench_storage.h"
#include "scratch_dir.h"
#include "semantic/config/semantic_config.h"
#include "services/semantic/process_next.h"
#include "storage/connection.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "support/await_task.h"

namespace bench {
namespace {

using namespace corvale;
using corvale::bench::run_sql;

constexpr int kImages = 1000;
constexpr int kPasses = 50;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_semantic_pass: %s\n", what.c_str());
  std::exit(1);
}

records::semantic::Config pack_config() {
  records::semantic::Config config;
  config.vision_path = "/pack/vision.onnx";
  config.text_path = "/pack/text.onnx";
  config.tokenizer_path = "/pack/tokenizer.json";
  config.runtime_path = "/pack/libonnxruntime.so.1";
  config.vision_sha256 = "aa11";
  config.text_sha256 = "bb22";
  config.tokenizer_sha256 = "cc33";
  config.revision = "r1";
  config.license_spdx = "Apache-2.0";
  return config;
}

void BM_SiglipPass(benchmark::State& state) {
  const bool failing = state.range(0) == 1;
  static const corvale::bench::ScratchDir dir("corvale-bench-siglip-pass");
  static int made = 0;  // a new catalogue for every run of the benchmark
  const std::string path = dir.path() + "/catalog-" + std::to_string(++made) + ".sqlite";
  auto opened = storage::open_storage(path, storage::StorageConfig{});
  if (!opened.ok()) die(storage::to_string(opened.error()));
  const storage::Storage storage = std::move(opened).value();
  run_sql(storage,
          "INSERT INTO app_setting(key,value_json,updated_ms) VALUES('vision.auto_tag','true',0);"
          "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F00',"
          "X'2F00','lib');"
          "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<" +
              std::to_string(kImages) +
              ") INSERT INTO media_item(id,kind,title,normalized_title,role,created_ms,updated_ms) "
              "SELECT i,'image','t','t','cover',0,0 FROM c;"
              "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
              "byte_size,mtime_ns) SELECT id,id,1,X'6100',CAST(id AS BLOB),'a',1,1 FROM "
              "media_item;");
  auto service =
      std::make_shared<worker::SemanticService>(pack_config(), dir.path() + "/vectors-" + std::to_string(made), storage);

  semantic_service::PassEnv env;
  env.clock = system_clock();
  env.foreground_active = [] { return false; };
  env.heartbeat_ticker = [clock = env.clock](std::chrono::nanoseconds period) {
    return semantic_service::clock_ticker(clock, period, runtime::sleep_for);
  };
  env.embedding_first = [] { return true; };
  env.steps.embed_file = [failing](std::string, jobs::JobLease, worker::SemanticService&,
                                   int64_t) -> asio::awaitable<Result<bool, std::string>> {
    if (failing) co_return Err{std::string("stand-in failure")};
    co_return true;
  };
  env.steps.sync = [](worker::SemanticService&) -> asio::awaitable<Result<void, std::string>> {
    co_return Result<void, std::string>{};
  };
  env.owner = "siglip-1";

  // The first passes enqueue every image, 64 jobs a pass.
  for (int i = 0; i < kImages / 64 + 2; ++i)
    testing::await_on_runtime(services::semantic::process_next(service, env));
  const auto want = failing ? services::semantic::PassOutcome::Kind::Failed
                            : services::semantic::PassOutcome::Kind::Done;
  for (auto _ : state) {
    state.PauseTiming();
    run_sql(storage,
            "UPDATE job SET state='queued',lease_owner=NULL,lease_until_ms=NULL,attempts=0,"
            "next_attempt_ms=0,error_code=NULL");
    state.ResumeTiming();
    for (int i = 0; i < kPasses; ++i) {
      const auto outcome = testing::await_on_runtime(services::semantic::process_next(service, env));
      if (outcome.kind != want) {
        state.SkipWithError(("unexpected pass: " + outcome.error).c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_SiglipPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bench
