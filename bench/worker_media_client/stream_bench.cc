// The audio stream's overhead per chunk: the scripted stand-in worker
// answers every request at once with a small chunk, so what is measured is
// the client's side -- the request and reply frames, the chunk commit, the
// subtitle-request and urgent-work reads and, with a 1 ms heartbeat
// interval, a lease heartbeat before every request.
//
// Each iteration runs one job of 50 chunks through run_media_task on the
// program's runtime. Counters: requests (NextChunk and OpenAudio) and
// commits per second; the argument is the heartbeat interval in ms.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "records/media_response.h"
#include "runtime/runtime.h"
#include "scan/path_blob.h"
#include "scratch_dir.h"
#include "storage/storage.h"
#include "translation/glossary/whisper_hint.h"
#include "worker/media_supervisor/media_client.h"
#include "worker/protocol/pipe_end.h"

namespace corvale::worker {
namespace {

constexpr uint64_t kChunks = 50;

// Runs `sql` and answers the last inserted row id.
int64_t must(const storage::Storage& s, const std::string& sql) {
  auto done =
      storage::write_transaction(s, [sql](sqlite3* db) -> Result<int64_t, storage::StorageError> {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
          std::fprintf(stderr, "bench: %s\n", sqlite3_errmsg(db));
          std::abort();
        }
        return sqlite3_last_insert_rowid(db);
      }).wait();
  if (!done.ok()) std::abort();
  return *done;
}

std::string blob(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "X'";
  for (unsigned char c : scan::encode_path_blob(text)) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out + "'";
}

std::string chunk_step(uint64_t index) {
  records::ChunkResult c;
  c.index = index;
  c.start_ms = index * 26'000;
  c.owned_end_ms = c.start_ms + 26'000;
  c.is_last = index + 1 == kChunks;
  c.end_ms = c.is_last ? c.owned_end_ms : c.owned_end_ms + 1'000;
  c.acoustic.voicing_ratio = 0.5f;
  c.acoustic.mean_pitch_hz = 180.0f;
  c.acoustic.total_frames = 2600;
  c.elapsed_ms = 40;
  std::string reply = *records::write_media_response(records::media::Chunk{0, c});
  const std::string id = "\"task_id\":0";
  reply.replace(reply.find(id), id.size(), "\"task_id\":$task_id");
  return "send " + reply;
}

struct World {
  bench::ScratchDir dir{"corvale-bench-media-client"};
  std::optional<storage::Storage> storage;
  std::optional<MediaSupervisor> supervisor;
  std::unique_ptr<AsrMarkers> markers;
  MediaClientDeps deps = process_media_client_deps(corvale::translation::read_whisper_hint);
  std::string path;
  int64_t file = 0;
  struct stat st {};

  World() {
    ignore_broken_pipe_signal();
    storage.emplace(MUST(storage::open_storage(dir.path() + "/catalog.sqlite", {})));
    path = dir.path() + "/a.flac";
    std::ofstream(path) << "audio";
    ::stat(path.c_str(), &st);
    records::WhisperConfig whisper;
    whisper.model_path = "/m/ggml.bin";
    whisper.model_sha256 = std::string(64, '0');
    whisper.model_revision = "r1";
    whisper.license_spdx = "MIT";
    records::AudioConfig audio{whisper};
    supervisor.emplace(MUST(new_media_supervisor(
        *storage, application_media_limits(FAKE_WORKER_PATH, MediaWorkerConfig{audio}, false))));
    must(*storage, "INSERT INTO library_root(native_path,path_key,display_name) VALUES(" +
                       blob(dir.path()) + "," + blob(dir.path()) + ",'lib')");
    must(*storage,
         "INSERT INTO media_item(kind,title,normalized_title,role,subtitle_wanted,created_ms,"
         "updated_ms) VALUES('audio','t','t','track',1,0,0)");
    const int64_t mtime = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    must(*storage,
         "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
         "mtime_ns,revision,state) VALUES(1,1," +
             blob("a.flac") + "," + blob("a.flac") + ",'a.flac'," + std::to_string(st.st_size) +
             "," + std::to_string(mtime) + ",1,'present')");
    file = 1;
    const std::string markers_dir = dir.path() + "/markers";
    ::mkdir(markers_dir.c_str(), 0700);
    markers = std::make_unique<AsrMarkers>([markers_dir] { return markers_dir; });
    deps.markers = markers.get();
    resources_budget::set_budget_level(2);  // max pace: no pacing waits on a GPU

    const std::string script = dir.path() + "/script.txt";
    std::ofstream out(script);
    out << "expect OpenAudio\nsend {\"AudioOpened\":{\"task_id\":$task_id}}\n";
    for (uint64_t i = 0; i < kChunks; ++i) out << "expect NextChunk\n" << chunk_step(i) << "\n";
    out << "expect NextChunk\nsend {\"Eof\":{\"task_id\":$task_id,\"chunks\":" << kChunks
        << "}}\nrepeat\n";
    out.close();
    ::setenv("CORVALE_FAKE_WORKER_SCRIPT", script.c_str(), 1);
    WorkerSpawn spawn{FAKE_WORKER_PATH, {"--worker", "--media-worker"}, false};
    supervisor->worker.emplace(MUST(WorkerChild::start(runtime::task_executor(), spawn)));
    const std::string& d = supervisor->config_digest;
    supervisor->processor = records::ProcessorInfo{"asr:" + d, "whisper", "m",   "r1", std::nullopt,
                                                   "MIT",      d,         "vulkan", "f32", "{}"};
  }

  jobs::JobLease hold_job(int n) {
    const int64_t until = storage->engine().clock->now_ms() + 600'000;
    const int64_t id = must(*storage,
         "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,attempts,lease_owner,"
         "lease_until_ms,fencing_token,next_attempt_ms,payload_json) VALUES('k" +
             std::to_string(n) + "',1,1,'audio','running',1,'" + supervisor->owner + "'," +
             std::to_string(until) + ",1,0,'{\"config_digest\":\"" + supervisor->config_digest +
             "\"}')");
    jobs::JobLease lease;
    lease.job_id = id;
    lease.file_id = file;
    lease.input_revision = 1;
    lease.stage = "audio";
    lease.config_digest = supervisor->config_digest;
    lease.path = path;
    lease.byte_size = st.st_size;
    lease.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    lease.lease_owner = supervisor->owner;
    lease.lease_until_ms = until;
    lease.fencing_token = 1;
    lease.attempts = 1;
    return lease;
  }
};

void BM_AudioStreamPerChunk(benchmark::State& state) {
  static World world;
  world.supervisor->limits.heartbeat = std::chrono::milliseconds(state.range(0));
  static int jobs = 0;
  for (auto _ : state) {
    jobs::JobLease job = world.hold_job(++jobs);
    std::promise<std::string> done;
    auto body = [](World& w, jobs::JobLease& job,
                   std::promise<std::string>& p) -> asio::awaitable<void> {
      auto outcome = co_await run_media_task(*w.supervisor, job, w.deps);
      p.set_value(outcome.ok() ? "" : to_string(outcome.error()));
    };
    asio::co_spawn(runtime::task_executor(), body(world, job, done), asio::detached);
    const std::string failure = done.get_future().get();
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
  }
  state.counters["requests"] =
      benchmark::Counter(static_cast<double>(state.iterations() * (kChunks + 2)),
                         benchmark::Counter::kIsRate);
  state.counters["commits"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kChunks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioStreamPerChunk)->Arg(10'000)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvale::worker
