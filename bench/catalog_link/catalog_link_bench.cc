// One "catalog.link" job over a root of 100,000 audio files of which 2,000
// (every 50th) sit in a folder named with the job's code; the cover image
// comes first. BM_LinkJob runs the whole job through the stage driver on
// the real clock and reports pages per second. BM_LinkWrites walks the same
// pages with the run's own reads, row planning and writes, timing every
// write transaction, and reports the longest and the p99 write.
// Each iteration starts from the same unlinked catalogue.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "jobs/catalog_link/link_page.h"
#include "jobs/catalog_link/link_stage.h"
#include "jobs/catalog_link/pending_link_reads.h"
#include "jobs/catalog_link/pending_link_writes.h"
#include "jobs/lease/claim.h"
#include "jobs/lease/job_time.h"
#include "scan/path_blob.h"
#include "services/catalog_link/link_pass.h"
#include "storage/connection.h"
#include "storage/storage.h"

namespace corvale::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int64_t kFiles = 100'000;
constexpr int64_t kEvery = 50;  // every 50th file names the code: 2,000
// Round brackets matter here: with braces the two values would make a two-character string. The
// run row, the job payload and both ways of claiming the job use this one digest.
const std::string kDigest(64, 'a');
constexpr char kCode[] = "RJ01234567";

// Ends the whole program, where SkipWithError in BM_LinkJob gives up just that benchmark.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_catalog_link: %s\n", what.c_str());
  std::exit(1);
}

// Opened once and shared by both benchmarks, so each has to call reset() before it uses the job.
// The rows are built only when the file is absent; a file already there is opened as it stands.
storage::Storage& catalogue() {
  static std::optional<storage::Storage> made;
  if (made) return *made;
  const std::string path = catalogue_folder("corvale-bench-catalog-link") + "/catalog.sqlite";
  if (!std::filesystem::exists(path)) {
    sqlite3* db = create_script_catalogue(path);
    must(db, "BEGIN");
    // Paths as path blobs, through the scanner's own encoder.
    sqlite3_create_function(
        db, "utf16le", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value** argv) {
          // An SQL NULL arrives as a null pointer and is encoded as an empty path.
          const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
          const std::string blob = scan::encode_path_blob(text ? text : "");
          // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because blob is
          // destroyed when the lambda returns.
          sqlite3_result_blob(ctx, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        },
        nullptr, nullptr);
    must(db,
         "INSERT INTO library_root(id,native_path,path_key,display_name) "
         "VALUES(1,utf16le('/bench/library'),utf16le('/bench/library'),'lib')");
    must(db,
         "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
         "VALUES('ocr-bench','onnx','ocr','1','MIT','{}')");
    // Media 1 is the cover image; 2.. are the audio files.
    must(db,
         "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) "
         "VALUES(1,'image','c','c',0,0)");
    // The recursion ends on kFiles + 1, so ids 2 to 100,001 give 100,000 audio rows.
    must(db, "WITH RECURSIVE c(i) AS (SELECT 2 UNION ALL SELECT i+1 FROM c WHERE i<" +
                 std::to_string(kFiles + 1) +
                 ") INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) "
                 "SELECT i,'audio','t','t',0,0 FROM c");
    // Each path is worked out once here because the next insert uses it three times. Id 1 becomes
    // RJ01234567/cover.jpg, id 50 RJ01234567/50.mp3 and id 51 other/51.mp3.
    must(db,
         "CREATE TEMP TABLE p(id INTEGER PRIMARY KEY, rel TEXT);"
         "INSERT INTO p SELECT id, CASE WHEN id=1 THEN '" +
             std::string(kCode) + "/cover.jpg' WHEN id%" + std::to_string(kEvery) + "=0 THEN '" +
             kCode + "/'||id||'.mp3' ELSE 'other/'||id||'.mp3' END FROM media_item");
    must(db,
         "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
         "byte_size,mtime_ns) SELECT id,id,1,utf16le(rel),utf16le(rel),rel,1,1 FROM p");
    must(db,
         "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,config_digest,"
         "provider,precision,active,completed_ms,elapsed_ms) VALUES(1,1,1,'ocr','ocr-bench','" +
             kDigest + "','cpu','fp32',1,1,1)");
    // This reading carries a run_id, so reset() keeps it while deleting the candidates without
    // one.
    must(db,
         "INSERT INTO product_candidate(media_id,run_id,raw_text,normalized_code,source,"
         "confidence_bp,evidence_key,detail_json) VALUES(1,1,'" +
             std::string(kCode) + "','" + kCode + "','ocr',9000,'ocr:0:0','{}')");
    // The empty payload is a placeholder; reset() writes the digest, code and cursor into it.
    must(db,
         "INSERT INTO job(id,idempotency_key,file_id,input_revision,stage,payload_json) "
         "VALUES(1,'catalog:1:1',1,1,'catalog.link','{}')");
    must(db, "COMMIT");
    sqlite3_close(db);
  }
  auto opened = storage::open_storage(path, storage::StorageConfig{});
  if (!opened.ok()) die(storage::to_string(opened.error()));
  made.emplace(std::move(opened).value());
  return *made;
}

// Unlinks everything and queues the job again at cursor 0.
void reset(const storage::Storage& s) {
  // Media rows let go of their work before the works are deleted, so no row is left naming a
  // deleted one. Clearing the lease as well as the state makes the job claimable again after an
  // earlier iteration.
  auto r = storage::write_transaction(
               s,
               [](sqlite3* db) {
                 return storage::exec_batch(
                     db,
                     "UPDATE media_item SET work_id=NULL,role='main',track_number=NULL;"
                     "DELETE FROM work; DELETE FROM product_candidate WHERE run_id IS NULL;"
                     "UPDATE job SET state='queued',lease_owner=NULL,lease_until_ms=NULL,"
                     "next_attempt_ms=0,payload_json=json_object('config_digest','" +
                         kDigest + "','code','" + kCode + "','cursor',0) WHERE id=1");
               },
               std::chrono::minutes(1))
               .wait();
  if (!r.ok()) die(storage::to_string(r.error()));
}

// Integer division rounds up before the conversion to double: with 32 rows a page, 100,032 / 32 =
// 3,126 pages with rows, and the final empty read makes 3,127.
constexpr double kPages = (kFiles + 1 + 31) / 32 + 1;  // full pages and the empty one

void BM_LinkJob(benchmark::State& state) {
  storage::Storage& s = catalogue();
  for (auto _ : state) {
    state.PauseTiming();
    reset(s);
    state.ResumeTiming();
    auto r = services::run_catalog_link_stage(s, "bench", kDigest);
    if (!r.ok()) {
      // SkipWithError does not leave a range-for loop by itself, so the break is needed.
      state.SkipWithError(jobs::to_string(r.error()).c_str());
      break;
    }
  }
  state.counters["pages_per_s"] = benchmark::Counter(
      kPages * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Real time also counts the waits on storage, which the CPU time of this thread would miss; the
// pages_per_s rate is divided by it.
BENCHMARK(BM_LinkJob)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Times one write; a failed write stops the program.
template <class F>
void timed(std::vector<double>& ms, F write) {
  const auto start = SteadyClock::now();
  auto r = write();
  ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
  if (!r.ok()) die(storage::to_string(r.error()));
}

void BM_LinkWrites(benchmark::State& state) {
  storage::Storage& s = catalogue();
  const Clock& clock = *s.engine().clock;
  // Link writes are kept apart so that their own maximum can be taken before the two lists are
  // merged.
  std::vector<double> ms, link_ms;
  for (auto _ : state) {
    // This reset is inside the measured loop, so the benchmark's own time includes it; the
    // counters use only the durations taken by timed().
    reset(s);
    auto claimed = jobs::claim_job_async(s, "bench", kDigest, "catalog.link", "image",
                                         jobs::unix_time_ms(clock), 3'600'000);
    if (!claimed.ok() || !*claimed) die("no job to claim");
    // The lease refers into claimed, which has to live as long as the page loop.
    const jobs::JobLease& lease = **claimed;
    int64_t cursor = 0;
    for (;;) {
      auto rows = jobs::read_pending_page(s, 1, cursor, 1);
      if (!rows.ok()) die(storage::to_string(rows.error()));
      if (rows->empty()) break;
      jobs::LinkPage page;
      // Read again for every page, since reset() removed all works and an earlier page's link
      // write may have made the one for this code.
      page.code_work = *jobs::read_code_work(s, kCode);
      for (const jobs::PendingLinkRow& row : *rows) {
        auto plan = jobs::plan_link_row(row, kCode, page);
        if (!plan.ok()) die(storage::to_string(plan.error()));
        // A row without a plan costs no write.
        if (!*plan) continue;
        timed(ms, [&] {
          return jobs::write_link_candidates(s, clock, lease, row.media_id, (*plan)->candidates);
        });
        // Candidates are written row by row, but entries are gathered so that the page's links go
        // in as one write.
        if ((*plan)->entry) page.batch.push_back(*(*plan)->entry);
      }
      const std::string title = page.title.title ? *page.title.title : kCode;
      // Many pages have nothing to link: ids 65 to 96, for example, hold no multiple of 50.
      if (!page.batch.empty())
        timed(link_ms, [&] {
          return jobs::write_page_links(s, clock, lease, kCode, title, page.title, page.batch,
                                        catalog::ConfirmationLevel::kPathAndOcr);
        });
      // The cursor moves past every row read, matched or not, or the loop would read the same page
      // forever. It is stored after the page's other writes, so a stored cursor never runs ahead
      // of them.
      cursor = rows->back().file_id;
      timed(ms, [&] { return jobs::write_link_cursor(s, clock, lease, cursor); });
    }
  }
  state.counters["max_link_write_ms"] =
      link_ms.empty() ? 0 : *std::max_element(link_ms.begin(), link_ms.end());
  ms.insert(ms.end(), link_ms.begin(), link_ms.end());
  std::sort(ms.begin(), ms.end());
  state.counters["writes"] = static_cast<double>(ms.size()) / state.iterations();
  state.counters["max_write_ms"] = ms.empty() ? 0 : ms.back();
  // The index stays below the size: 5,000 writes give index 4,950, and with 100 or fewer the
  // result is simply the longest write.
  state.counters["p99_write_ms"] = ms.empty() ? 0 : ms[ms.size() * 99 / 100];
}

BENCHMARK(BM_LinkWrites)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::bench
