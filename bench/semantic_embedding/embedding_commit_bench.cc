// The embedding commit of one vision.siglip job on a catalogue of 100,000
// image files at revision 2, every fifth of which already has an active
// SigLIP run of revision 1 (with its vector and two pieces of evidence) and
// an active WD14 run, so the commit deactivates, deletes and queues outbox
// rows as it would on a library that is analysed again. Each commit stores
// three labels with the photo route (every statement runs). Beside it, in
// the same run, the lease-guarded completion update alone (complete_held_job)
// on jobs of the same catalogue: what the rest of the commit adds to the
// job's own close. Both go through the engine's writer with the 500 ms
// budget; the counters give p50 and p99 in milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench_catalogue.h"
#include "jobs/lease/lease_guards.h"
#include "jobs/sql_literal.h"
#include "scan/path_blob.h"
#include "scratch_dir.h"
#include "semantic_service/embedding/embedding_commit.h"
#include "storage/connection.h"
#include "storage/storage.h"
#include "storage/writer_thread.h"

namespace corvale::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int64_t kFiles = 100'000;
constexpr int64_t kNow = 1'700'000'000'000;
const std::string kDigest(64, 'a');
const std::string kOwner = "siglip-1";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_semantic_embedding: %s\n", what.c_str());
  std::exit(1);
}

// Job ids: file i has the commit's job i and the completion's job
// kFiles + i, both running under kOwner with token 1 until far ahead.
storage::Storage& catalogue() {
  static const ScratchDir dir("corvale-bench-embedding");
  static storage::Storage made = [] {
    auto opened = storage::open_storage(dir.path() + "/catalog.sqlite", storage::StorageConfig{});
    if (!opened.ok()) die(storage::to_string(opened.error()));
    storage::Storage s = std::move(opened).value();
    const std::string root = sql_blob_literal(scan::encode_path_blob(dir.path()));
    const std::string n = std::to_string(kFiles);
    const std::string payload = "'{\"config_digest\":\"" + kDigest + "\"}'";
    const std::string jobs_sql =
        "INSERT INTO job(id,idempotency_key,file_id,input_revision,stage,state,lease_owner,"
        "lease_until_ms,fencing_token,payload_json) SELECT ";
    const std::string sql =
        "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1," + root + "," +
        root + ",'lib');" + count_to(kFiles) +
        "INSERT INTO media_item(id,kind,title,normalized_title,role,created_ms,updated_ms) "
        "SELECT i,'image','t','t','cover',0,0 FROM n;"
        "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
        "byte_size,mtime_ns,revision) SELECT id,id,1,CAST(id AS BLOB),CAST(id AS BLOB),'a',1,1,2 "
        "FROM media_item;" +
        jobs_sql + "id,'s'||id,id,2,'vision.siglip','running','" + kOwner + "'," +
        std::to_string(kNow + 3'600'000) + ",1," + payload + " FROM file_entry;" + jobs_sql + n +
        "+id,'d'||id,id,2,'vision.siglip','running','" + kOwner + "'," +
        std::to_string(kNow + 3'600'000) + ",1," + payload +
        " FROM file_entry;"
        "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
        "VALUES('siglip:old','onnx','siglip2-base-patch16-224','r0','MIT','{}'),"
        "('wd14:old','onnx','wd','r0','MIT','{}');"
        "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
        "precision,active,completed_ms,elapsed_ms) SELECT id,1,'vision.siglip','siglip:old','old',"
        "'cpu','int8',1,0,0 FROM file_entry WHERE id%5=0;"
        "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
        "precision,active,completed_ms,elapsed_ms) SELECT id,1,'vision.wd14','wd14:old','old',"
        "'cpu','fp32',1,0,0 FROM file_entry WHERE id%5=0;"
        "INSERT INTO embedding(run_id,space_id,dimension,dtype,vector) SELECT id,'old',768,'f32',"
        "zeroblob(3072) FROM analysis_run WHERE stage='vision.siglip';"
        "INSERT INTO tag(namespace,canonical_key,display_name) VALUES('siglip','photo','사진'),"
        "('siglip','people','인물');"
        "INSERT INTO tag_evidence(run_id,tag_id,confidence_bp,decision,evidence_json) SELECT r.id,"
        "t.id,3000,'suggested','{\"photo_route\":0}' FROM analysis_run r, tag t WHERE "
        "r.stage='vision.siglip';"
        "UPDATE vector_outbox SET applied_ms=0;";
    auto built =
        storage::write_transaction(
            s, [&](sqlite3* db) { return storage::exec_batch(db, sql); }, std::chrono::minutes(10))
            .wait();
    if (!built.ok()) die(storage::to_string(built.error()));
    return s;
  }();
  return made;
}

jobs::JobLease lease(int64_t job_id, int64_t file_id) {
  jobs::JobLease l;
  l.job_id = job_id;
  l.file_id = file_id;
  l.input_revision = 2;
  l.stage = "vision.siglip";
  l.config_digest = kDigest;
  l.lease_owner = kOwner;
  l.lease_until_ms = kNow + 3'600'000;
  l.fencing_token = 1;
  return l;
}

std::string vector_bytes() {
  std::string out(3072, '\0');
  for (size_t k = 0; k < out.size(); k += 4) out[k + 3] = 0x3c;  // 0.0078125 each
  return out;
}

// One write on the writer, its time the iteration's and kept in `ms`; false
// (the benchmark skipped with the error) when it failed.
template <class Body>
bool timed_write(benchmark::State& state, storage::Storage& s, std::vector<double>& ms, Body body) {
  const auto start = SteadyClock::now();
  auto done = storage::write_transaction(s, std::move(body), storage::kLongWriteBudget).wait();
  const double took = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
  state.SetIterationTime(took / 1000.0);
  ms.push_back(took);
  if (!done.ok()) {
    state.SkipWithError(storage::to_string(done.error()).c_str());
    return false;
  }
  return true;
}

void report(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// The next file whose job this benchmark has not used yet (1-based).
int64_t next_file(int64_t& used) {
  if (used >= kFiles) return 0;
  return ++used;
}

void BM_CommitEmbedding(benchmark::State& state) {
  storage::Storage& s = catalogue();
  static int64_t used = 0;
  records::semantic::Config config;
  config.vision_path = "/pack/vision.onnx";
  config.vision_sha256 = std::string(64, '1');
  config.revision = "r1";
  config.license_spdx = "Apache-2.0";
  const std::string bytes = vector_bytes();
  std::vector<double> ms;
  for (auto _ : state) {
    const int64_t file = next_file(used);
    if (file == 0) {
      state.SkipWithError("every job has been committed");
      break;
    }
    semantic_service::EmbeddingCommit commit;
    commit.job = lease(file, file);
    commit.config_digest = kDigest;
    commit.config = config;
    commit.vector_bytes = bytes;
    commit.labels = {{0, 0.31f}, {4, 0.30f}, {10, 0.295f}};
    commit.photo_route = true;
    commit.claimed_ms = kNow - 40;
    commit.commit_ms = kNow;
    if (!timed_write(state, s, ms, [&commit](sqlite3* db) {
          return semantic_service::commit_embedding(db, commit);
        }))
      break;
  }
  report(state, ms);
}

void BM_CompletionAlone(benchmark::State& state) {
  storage::Storage& s = catalogue();
  static int64_t used = 0;
  std::vector<double> ms;
  for (auto _ : state) {
    const int64_t file = next_file(used);
    if (file == 0) {
      state.SkipWithError("every job has been completed");
      break;
    }
    const jobs::JobLease job = lease(kFiles + file, file);
    if (!timed_write(state, s, ms,
                     [&job](sqlite3* db) { return jobs::complete_held_job(db, job, kNow); }))
      break;
  }
  report(state, ms);
}

BENCHMARK(BM_CommitEmbedding)->Iterations(2'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompletionAlone)->Iterations(2'000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::bench
