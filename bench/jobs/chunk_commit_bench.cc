// The commit of one recognised chunk of 200 Japanese lines whose transcript
// yields the full 16 keywords: the whole call (checks, neighbourhood read,
// keywords, span details and the write transaction, whose budget is 500 ms),
// and the write transaction alone, measured by committing a prepared chunk
// whose text work is trivial next to the catalogue writes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "japanese_lines.h"
#include "jobs/audio/chunk_commit.h"
#include "scratch_dir.h"
#include "storage/connection.h"
#include "storage/storage.h"

namespace bench {
namespace {

using namespace corvale;

// One value for the job's payload, its lease and the processor record, so all three carry the same
// config digest.
const std::string kDigest(64, 'a');

// Keeps every line as it is.
class KeepAll : public jobs::TranscriptRules {
 public:
  // One line in, the same line out: 200 recognised lines stay 200 after this step.
  std::vector<records::TranscriptSegment> split_items(
      const records::TranscriptSegment& line) const override {
    return {line};
  }
  jobs::OverlapVerdict duplicates_overlapping_segment(
      std::span<const records::TranscriptSegment>,
      const records::TranscriptSegment&) const override {
    return {};
  }
  // Hands the lines back by move with an empty second member, so nothing is reported as filtered,
  // whatever the neighbours or the flag say.
  jobs::JunkFilterResult filter_junk_segments(std::span<const records::TranscriptSegment>,
                                              std::vector<records::TranscriptSegment> lines,
                                              bool) const override {
    return {std::move(lines), {}};
  }
};

// Runs the batch and waits for it, which is why the lambda may hold `sql` by reference. A failure
// ends the process, so callers have no result to check.
void must_write(const storage::Storage& s, const std::string& sql) {
  auto r =
      storage::write_transaction(
          s, [&](sqlite3* db) { return storage::exec_batch(db, sql); }, std::chrono::seconds(60))
          .wait();
  if (!r.ok()) {
    std::fprintf(stderr, "bench_jobs: %s\n", storage::to_string(r.error()).c_str());
    std::exit(1);
  }
}

// Built on the first call and then shared by both benchmarks, so the one that runs later works on
// a catalogue that already holds the earlier one's jobs.
storage::Storage& audio_catalogue() {
  static const corvale::bench::ScratchDir dir("corvale-bench-chunk");
  static storage::Storage made = [] {
    auto opened = storage::open_storage(dir.path() + "/catalog.sqlite", storage::StorageConfig{});
    if (!opened.ok()) {
      std::fprintf(stderr, "bench_jobs: %s\n", storage::to_string(opened.error()).c_str());
      std::exit(1);
    }
    // The file row comes last because it names media item 1 and root 1. Its id 1 and revision 1
    // are the values new_job writes into every job and lease.
    must_write(*opened,
               "INSERT INTO library_root(id,native_path,path_key,display_name) "
               "VALUES(1,x'2f',x'2f','lib');"
               "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) "
               "VALUES(1,'audio','t','t',0,0);"
               "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
               "byte_size,mtime_ns,revision,state) VALUES(1,1,1,x'61',x'61','a',1,1,1,'present')");
    return std::move(opened).value();
  }();
  return made;
}

// A new running audio job of file 1.
jobs::JobLease new_job(const storage::Storage& s, int64_t n) {
  // The row is inserted already running and leased, so no claim step is needed before a commit.
  // `n` goes into the idempotency key (bench1, bench2 and so on) and must differ on every call.
  // The lease end is the largest 64-bit integer, so the lease cannot run out however long the
  // benchmark takes.
  auto id = storage::write_transaction(
                s,
                [n](sqlite3* db) -> Result<int64_t, storage::StorageError> {
                  TRY(storage::exec_batch(
                      db,
                      "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,"
                      "attempts,lease_owner,lease_until_ms,fencing_token,payload_json) VALUES("
                      "'bench" +
                          std::to_string(n) +
                          "',1,1,'audio','running',1,'bench',9223372036854775807,1,"
                          "'{\"config_digest\":\"" +
                          kDigest + "\"}')"));
                  // Read inside the same transaction and on the same connection as the insert,
                  // before another insert there could replace the value.
                  return sqlite3_last_insert_rowid(db);
                },
                std::chrono::seconds(60))
                .wait();
  if (!id.ok()) {
    std::fprintf(stderr, "bench_jobs: %s\n", storage::to_string(id.error()).c_str());
    std::exit(1);
  }
  // Repeats by hand what the row above was inserted with: owner, lease end, fencing token,
  // attempts, stage and digest. A change to one side needs the same change on the other.
  jobs::JobLease l;
  l.job_id = *id;
  l.file_id = 1;
  l.input_revision = 1;
  l.stage = "audio";
  l.config_digest = kDigest;
  l.lease_owner = "bench";
  l.lease_until_ms = INT64_MAX;
  l.fencing_token = 1;
  l.attempts = 1;
  return l;
}

// Both variants share the same timings and line count and differ only in text. Line i starts at i
// * 100 ms and lasts 90 ms, so lines never overlap, and the last one (i = 199) runs from 19900 to
// 19990 ms, well before the owned end at 26000.
records::ChunkResult chunk(bool japanese) {
  records::ChunkResult c;
  c.start_ms = 0;
  c.owned_end_ms = 26'000;
  c.end_ms = 27'000;
  c.acoustic.voicing_ratio = 0.5f;
  c.acoustic.total_frames = 2600;
  for (uint64_t i = 0; i < 200; ++i) {
    // The index keeps the trivial lines distinct as well: a0, a1, up to a199.
    std::string text = japanese ? std::string(kJapaneseLines[i % std::size(kJapaneseLines)]) : "a";
    c.speech.push_back({i * 100, i * 100 + 90, text + std::to_string(i), 9000});
  }
  return c;
}

records::ProcessorInfo processor() {
  return records::ProcessorInfo{.id = "whisper-bench",
                                .engine = "whisper",
                                .model_name = "small",
                                .model_revision = "r1",
                                .artifact_sha256 = std::nullopt,
                                .license_spdx = "MIT",
                                .config_digest = kDigest,
                                .provider = "cpu",
                                .precision = "f16",
                                .manifest_json = "{}"};
}

void run(benchmark::State& state, bool japanese) {
  const storage::Storage& s = audio_catalogue();
  const KeepAll rules;
  // Static, so the count carries on across both benchmarks and across the repeated runs the
  // library makes to settle on an iteration count. Starting again at 1 would repeat idempotency
  // keys in the shared catalogue.
  static int64_t next_job = 1;
  for (auto _ : state) {
    // Each commit uses up a job and a chunk, so fresh ones are made per iteration, with the clock
    // stopped to keep the job's own insert transaction out of the figure.
    state.PauseTiming();
    const jobs::JobLease job = new_job(s, next_job++);
    records::ChunkResult c = chunk(japanese);
    state.ResumeTiming();
    auto r = jobs::commit_chunk(s, job, processor(), 1, std::move(c), rules);
    if (!r.ok()) state.SkipWithError(jobs::to_string(r.error()).c_str());
  }
}

void BM_CommitChunk200JapaneseLines(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_CommitChunk200JapaneseLines)->Unit(benchmark::kMillisecond);

// Lines without keywords: the time is almost all the write transaction.
void BM_CommitChunk200TrivialLines(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_CommitChunk200TrivialLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
