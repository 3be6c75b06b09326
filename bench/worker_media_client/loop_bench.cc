// The media job loop's preparation at library scale: a catalogue of 100k
// media (90k wanted audio tracks, 10k cover images), each with a present
// file and a finished job of its stage under the supervisor's digest, so
// every pass finds nothing to enqueue or claim and ends Idle. What is
// measured is the pass itself: for speech recognition the enqueue (bulk
// extension, wanted-audio sync, insert) and the claim; for OCR also the
// density re-queue and the work-linking stage.
//
// Each iteration is one run_media_jobs on the program's runtime. Counters:
// passes per second, and the passes that ended with an error (an enqueue
// over its 50 ms budget, say). Argument: 0 speech recognition, 1 OCR.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "runtime/runtime.h"
#include "scratch_dir.h"
#include "storage/connection.h"
#include "storage/storage.h"
#include "translation/glossary/whisper_hint.h"
#include "services/media/media_stage.h"
#include "worker/media_supervisor/media_jobs.h"

namespace corvale::worker {
namespace {

constexpr int kMedia = 100'000;
constexpr int kCovers = 10'000;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_worker_media_client: %s\n", what.c_str());
  std::exit(1);
}

MediaSupervisorLimits limits(MediaWorkerConfig config) {
  return application_media_limits(FAKE_WORKER_PATH, std::move(config), false);
}

records::AudioConfig whisper() {
  records::WhisperConfig w;
  w.model_path = "/m/ggml.bin";
  w.model_sha256 = std::string(64, '0');
  w.model_revision = "r1";
  w.license_spdx = "MIT";
  return records::AudioConfig{w};
}

records::OcrConfig ocr() {
  records::OcrModelConfig m;
  m.detection_path = "/m/det.onnx";
  m.detection_sha256 = "d";
  m.recognition_path = "/m/rec.onnx";
  m.recognition_sha256 = "r";
  m.dictionary_path = "/m/keys.txt";
  m.dictionary_sha256 = "k";
  m.runtime_path = "/rt/ort.so";
  m.model_revision = "r1";
  m.recognition_width = 320;
  m.license_spdx = "Apache-2.0";
  return records::OcrConfig{m};
}

struct World {
  bench::ScratchDir dir{"corvale-bench-media-loop"};
  std::optional<storage::Storage> storage;
  std::optional<MediaSupervisor> audio;
  std::optional<MediaSupervisor> covers;
  MediaJobDeps deps = process_media_job_deps(corvale::translation::read_whisper_hint);

  World() {
    storage.emplace(MUST(storage::open_storage(dir.path() + "/catalog.sqlite", {})));
    audio.emplace(MUST(new_media_supervisor(*storage, limits(whisper()))));
    covers.emplace(MUST(new_media_supervisor(*storage, limits(ocr()))));
    const std::string n = std::to_string(kMedia);
    const std::string tracks = std::to_string(kMedia - kCovers);
    const std::string sql =
        "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F00',X'2F00',"
        "'lib');"
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<" +
        n +
        ") INSERT INTO media_item(id,kind,title,normalized_title,role,subtitle_wanted,created_ms,"
        "updated_ms) SELECT i,CASE WHEN i<=" +
        tracks + " THEN 'audio' ELSE 'image' END,'t','t',CASE WHEN i<=" + tracks +
        " THEN 'track' ELSE 'cover' END,CASE WHEN i<=" + tracks +
        " THEN 1 ELSE 0 END,0,0 FROM c;"
        "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns) SELECT id,id,1,X'6100',CAST(id AS BLOB),'a',1,1 FROM media_item;"
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) SELECT "
        "'audio:'||id||':1:" +
        audio->config_digest + "',id,1,'audio','done','{\"config_digest\":\"" +
        audio->config_digest + "\"}' FROM file_entry WHERE id<=" + tracks +
        ";"
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,payload_json) SELECT "
        "'ocr:'||id||':1:" +
        covers->config_digest + "',id,1,'ocr','done','{\"config_digest\":\"" +
        covers->config_digest + "\"}' FROM file_entry WHERE id>" + tracks + ";";
    auto built = storage::write_transaction(
                     *storage, [&](sqlite3* db) { return storage::exec_batch(db, sql); },
                     std::chrono::minutes(10))
                     .wait();
    if (!built.ok()) die(storage::to_string(built.error()));
  }
};

void BM_IdleMediaPass(benchmark::State& state) {
  static World world;
  MediaSupervisor& s = state.range(0) ? *world.covers : *world.audio;
  int64_t failed = 0;
  for (auto _ : state) {
    std::promise<std::string> done;
    auto body = [](MediaSupervisor& s, const MediaJobDeps& deps,
                   std::promise<std::string>& p) -> asio::awaitable<void> {
      // A named call: g++ 12 destroys braced temporaries of a co_await
      // expression twice.
      auto run = services::run_media_jobs(jobs::ClaimScope::Any{}, s, deps);
      auto outcome = co_await std::move(run);
      p.set_value(outcome.ok() ? jobs::describe(*outcome) : "error: " + to_string(outcome.error()));
    };
    asio::co_spawn(runtime::task_executor(), body(s, world.deps, done), asio::detached);
    const std::string outcome = done.get_future().get();
    if (outcome.rfind("error: ", 0) == 0) {
      ++failed;
    } else if (outcome != "Idle") {
      state.SkipWithError(("a pass found work: " + outcome).c_str());
      break;
    }
  }
  state.counters["passes"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["failed_passes"] = static_cast<double>(failed);
}
BENCHMARK(BM_IdleMediaPass)
    ->ArgName("ocr")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace corvale::worker
