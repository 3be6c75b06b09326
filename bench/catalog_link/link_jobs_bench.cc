// 1,000 "catalog.link" jobs on a catalogue of 10,000 works in one root, each
// work a folder "RJ0xxxxxxx 作品n/" of a cover and 10 audio files already in
// the work (110,000 files), as the probe leaves them; one job a work's cover,
// as OCR queues them. BM_LinkJobsOfWorks drains the queued jobs through the
// stage driver on the real clock and reports jobs per second; its argument
// is the number of jobs queued (the others are done). Each iteration starts
// from the same catalogue, the jobs queued again at cursor 0.
//
// BM_LinkJobsAtSize runs the same 200 jobs on catalogues of 250 and 2,500
// such works (2,750 and 27,500 files), every file with the path sighting of
// its work's code that the probe stores, and reports the cost of one job
// (ms_per_job): a job reads and writes its own work's rows, so the two
// figures should stay within a few percent of each other.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bench_catalogue.h"
#include "jobs/catalog_link/link_stage.h"
#include "scan/path_blob.h"
#include "services/catalog_link/link_pass.h"
#include "storage/connection.h"
#include "storage/storage.h"

namespace corvale::bench {
namespace {

constexpr int kWorks = 10'000;
constexpr int kTracks = 10;  // audio files a work, beside its cover
constexpr int kJobs = 1'000;
// BM_LinkJobsAtSize: the same jobs on two catalogue sizes.
constexpr int kSmallWorks = 250;
constexpr int kLargeWorks = 2'500;
constexpr int kSizedJobs = 200;
const std::string kDigest(64, 'b');

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_catalog_link: %s\n", what.c_str());
  std::exit(1);
}

// A catalogue of `works` works and a job for each of the first kJobs of
// them; with `sightings`, every file holds the path sighting of its work's
// code (source folder), as the probe leaves it.
storage::Storage open_works_catalogue(int works, bool sightings, const std::string& name) {
  const std::string path = catalogue_folder("corvale-bench-catalog-link") + "/" + name;
  if (!std::filesystem::exists(path)) {
    sqlite3* db = create_script_catalogue(path);
    must(db, "BEGIN");
    sqlite3_create_function(
        db, "utf16le", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value** argv) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
          const std::string blob = scan::encode_path_blob(text ? text : "");
          sqlite3_result_blob(ctx, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        },
        nullptr, nullptr);
    must(db,
         "INSERT INTO library_root(id,native_path,path_key,display_name) "
         "VALUES(1,utf16le('/bench/library'),utf16le('/bench/library'),'lib')");
    must(db,
         "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
         "VALUES('ocr-bench','onnx','ocr','1','MIT','{}')");
    must(db, count_to(works) +
                 "INSERT INTO work(id,title,work_type,rj_code,metadata_source) "
                 "SELECT i,'作品'||i,'voice',printf('RJ%08d',1000000+i),'path' FROM n");
    // Media (w-1)*11+1 is work w's cover, the next ten its tracks.
    const int per = kTracks + 1;
    must(db, count_to(works * per) +
                 "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms,"
                 "work_id,role,track_number) SELECT i,CASE WHEN (i-1)%" +
                 std::to_string(per) +
                 "=0 THEN 'image' ELSE 'audio' END,'t','t',0,0,"
                 "CASE WHEN (i-1)%" +
                 std::to_string(per) + "=0 THEN NULL ELSE (i-1)/" + std::to_string(per) +
                 "+1 END,CASE WHEN (i-1)%" + std::to_string(per) +
                 "=0 THEN 'main' ELSE 'track' END,NULLIF((i-1)%" + std::to_string(per) +
                 ",0) FROM n");
    must(db,
         "CREATE TEMP TABLE p(id INTEGER PRIMARY KEY, rel TEXT);"
         "INSERT INTO p SELECT id,printf('RJ%08d 作品%d/',1000000+work,work)||"
         "CASE WHEN k=0 THEN 'cover.jpg' ELSE printf('%02d.mp3',k) END FROM "
         "(SELECT id,(id-1)/" + std::to_string(per) + "+1 AS work,(id-1)%" +
             std::to_string(per) + " AS k FROM media_item)");
    must(db,
         "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
         "byte_size,mtime_ns) SELECT id,id,1,utf16le(rel),utf16le(rel),rel,1,1 FROM p");
    // The OCR reading of the first covers, and their jobs.
    const int jobs = std::min(kJobs, works);
    must(db, count_to(jobs) +
                 "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,"
                 "config_digest,provider,precision,active,completed_ms,elapsed_ms) "
                 "SELECT i,(i-1)*" +
                 std::to_string(per) + "+1,1,'ocr','ocr-bench','" + kDigest +
                 "','cpu','fp32',1,1,1 FROM n");
    must(db, count_to(jobs) +
                 "INSERT INTO product_candidate(media_id,run_id,raw_text,normalized_code,source,"
                 "confidence_bp,evidence_key,detail_json) SELECT (i-1)*" +
                 std::to_string(per) +
                 "+1,i,printf('RJ%08d',1000000+i),printf('RJ%08d',1000000+i),'ocr',9000,"
                 "'ocr:0:0','{}' FROM n");
    must(db, count_to(jobs) +
                 "INSERT INTO job(id,idempotency_key,file_id,input_revision,stage,payload_json) "
                 "SELECT i,'catalog:'||((i-1)*" +
                 std::to_string(per) + "+1)||':1',(i-1)*" + std::to_string(per) +
                 "+1,1,'catalog.link','{}' FROM n");
    if (sightings) {
      must(db,
           "INSERT INTO product_candidate(media_id,raw_text,normalized_code,source,confidence_bp,"
           "evidence_key,detail_json) SELECT id,printf('RJ%08d',1000000+(id-1)/" +
               std::to_string(per) + "+1),printf('RJ%08d',1000000+(id-1)/" + std::to_string(per) +
               "+1),'folder',9000,'folder:0:10','{}' FROM media_item");
    }
    must(db, "COMMIT");
    sqlite3_close(db);
  }
  auto opened = storage::open_storage(path, storage::StorageConfig{});
  if (!opened.ok()) die(storage::to_string(opened.error()));
  return std::move(opened).value();
}

storage::Storage& works_catalogue() {
  static storage::Storage made = open_works_catalogue(kWorks, false, "works.sqlite");
  return made;
}

// The covers back out of their works, the path sightings of the runs gone,
// and jobs 1..queued queued again at cursor 0 (the others done).
void reset(const storage::Storage& s, int queued) {
  auto r = storage::write_transaction(
               s,
               [queued](sqlite3* db) {
                 return storage::exec_batch(
                     db,
                     "UPDATE media_item SET work_id=NULL,role='main' WHERE kind='image';"
                     "DELETE FROM product_candidate WHERE run_id IS NULL AND "
                     "evidence_key<>'folder:0:10';"
                     "UPDATE job SET state=CASE WHEN id<=" +
                         std::to_string(queued) +
                         " THEN 'queued' ELSE 'done' END,lease_owner=NULL,lease_until_ms=NULL,"
                         "next_attempt_ms=0,payload_json=json_object('config_digest','" +
                         kDigest +
                         "','code',printf('RJ%08d',1000000+id),'cursor',0) WHERE stage="
                         "'catalog.link'");
               },
               std::chrono::minutes(1))
               .wait();
  if (!r.ok()) die(storage::to_string(r.error()));
}

void BM_LinkJobsOfWorks(benchmark::State& state) {
  storage::Storage& s = works_catalogue();
  const int queued = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    reset(s, queued);
    state.ResumeTiming();
    auto r = services::run_catalog_link_stage(s, "bench", kDigest);
    if (!r.ok()) {
      state.SkipWithError(jobs::to_string(r.error()).c_str());
      break;
    }
  }
  state.counters["jobs_per_s"] = benchmark::Counter(
      static_cast<double>(queued) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// The catalogues of BM_LinkJobsAtSize by their number of works.
storage::Storage& sized_catalogue(int works) {
  static std::optional<storage::Storage> small;
  static std::optional<storage::Storage> large;
  std::optional<storage::Storage>& slot = works <= kSmallWorks ? small : large;
  if (!slot)
    slot.emplace(open_works_catalogue(works, true, "sized-" + std::to_string(works) + ".sqlite"));
  return *slot;
}

void BM_LinkJobsAtSize(benchmark::State& state) {
  const int works = static_cast<int>(state.range(0));
  storage::Storage& s = sized_catalogue(works);
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset(s, kSizedJobs);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto r = services::run_catalog_link_stage(s, "bench", kDigest);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.ok()) {
      state.SkipWithError(jobs::to_string(r.error()).c_str());
      break;
    }
  }
  state.counters["files"] = works * (kTracks + 1);
  state.counters["ms_per_job"] =
      seconds * 1000.0 /
      (static_cast<double>(kSizedJobs) * static_cast<double>(state.iterations()));
}

BENCHMARK(BM_LinkJobsAtSize)
    ->Arg(kSmallWorks)
    ->Arg(kLargeWorks)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LinkJobsOfWorks)
    ->Arg(kJobs)
    ->Arg(10)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::bench
