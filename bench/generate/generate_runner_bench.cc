// The generate runner's throughput on 1,000 small queued images (claim,
// oshash and perceptual hash, commit: one job at a time through the
// catalogue's writer), against generate_one_file over the same files in a
// plain loop, in the same run. The runner's pauses (1 s after every 32nd
// image) are skipped and reported as the counter pause_s, so the figure is
// the work and the catalogue round trips alone.
//
// The pictures and the catalogue are made in a scratch folder removed at exit.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "assets/generate_file.h"
#include "image/convert.h"
#include "image/picture.h"
#include "jobs/generate/generate_options.h"
#include "scan/file_stamp.h"
#include "scan/path_blob.h"
#include "scratch_dir.h"
#include "services/generate/generate_runner.h"
#include "storage/query_helpers.h"
#include "storage/storage.h"
#include "storage/writer_thread.h"

namespace {

using namespace corvale;

// Fills a scratch catalogue with one library root and a queued job for each small JPEG, then times
// two ways through the same files. Library builds the folder, the rows and a matching list of
// claims, and both benchmarks share it. The runner benchmark requeues the jobs, wraps the real
// environment in BenchEnv and takes turns until the runner asks for an idle wait. The plain loop
// hands the stored claims straight to generate_one_file and leaves the catalogue alone.
constexpr int kImages = 1'000;
// Filled by position: the third and fourth options are on, the rest off. The digest, the job
// payloads and the plain loop's claims share this value, so both benchmarks ask for the same work.
constexpr jobs::GenerateOptions kHashes{false, false, true, true, false, false};

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::abort();
}

// Builds an SQL blob literal, two digits a byte with the high half first: the bytes of "/l" become
// X'2F6C'.
std::string hex_blob(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "X'";
  // Plain char may be signed, and a byte above 0x7F would then index before the table.
  for (const unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
  return out + "'";
}

// The lambda holds `sql` by reference, so the string must outlive the transaction; exec waits for
// the result before it returns.
void exec(const storage::Storage& s, const std::string& sql) {
  auto done = storage::write_transaction(
                  s, [&](sqlite3* db) { return storage::exec_batch(db, sql); },
                  std::chrono::minutes(5))
                  .wait();
  if (!done.ok()) die(storage::to_string(done.error()));
}

// Members are destroyed in reverse order, so the storage goes before the folder that holds its
// database file.
struct Library {
  corvale::bench::ScratchDir dir{"corvale-bench-generate"};
  std::optional<storage::Storage> storage;
  std::vector<jobs::GenerateClaim> claims;  // for the plain loop

  Library() {
    auto opened = storage::open_storage(dir.path() + "/catalog.sqlite", storage::StorageConfig{});
    if (!opened.ok()) die(storage::to_string(opened.error()));
    storage.emplace(std::move(opened).value());
    const std::string root = dir.path() + "/library";
    std::filesystem::create_directories(root);
    std::string sql = "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1," +
                      hex_blob(scan::encode_path_blob(root)) + "," +
                      hex_blob(scan::encode_path_blob(root)) + ",'lib');";
    const std::string digest = jobs::generate_config_digest(kHashes);
    // This text is pasted into a single-quoted SQL literal below, so it must not contain an
    // apostrophe.
    const std::string payload = "{\"config_digest\":\"" + digest +
                                "\",\"options\":" + jobs::write_generate_options(kHashes) + "}";
    for (int i = 1; i <= kImages; ++i) {
      image::Picture p = image::blank_picture(96, 64, image::Channels::Rgb, 8);
      // The pattern depends on `i` modulo 251: image 2 runs 0, 2, 4 up to 250, then 1, and image
      // 252 repeats image 1.
      for (size_t k = 0; k < p.data.size(); ++k) p.data[k] = static_cast<uint8_t>((k * i) % 251);
      const std::string name = "i" + std::to_string(i) + ".jpg";
      const std::string path = root + "/" + name;
      const std::string jpeg = image::encode_jpeg(p, 80, image::ChromaSampling::Full).value();
      if (!assets::write_file_atomically(path, jpeg).ok()) die("cannot write " + path);
      // Read after the write, because the row and the claim must both carry the size and time of
      // the finished file.
      const scan::FileStamp stamp = scan::stat_file_stamp(path).value();
      const std::string id = std::to_string(i);
      const std::string blob = hex_blob(scan::encode_path_blob(name));
      sql += "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) VALUES(" +
             id + ",'image','t','t',0,0);";
      sql += "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
             "byte_size,mtime_ns) VALUES(" +
             id + "," + id + ",1," + blob + "," + blob + ",'" + name + "'," +
             std::to_string(stamp.byte_size) + "," + std::to_string(stamp.mtime_ns) + ");";
      // For image 7 the key is "generate:7:1:" and the digest: file id, input revision, options.
      sql += "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,priority,"
             "payload_json) VALUES('generate:" + id + ":1:" + digest + "'," + id +
             ",1,'generate','queued',10,'" + payload + "');";
      // The same job as the queued row, but with the full path, since the plain loop has no root
      // row to resolve a name against.
      jobs::GenerateClaim c;
      c.file_id = i;
      c.input_revision = 1;
      c.path = path;
      c.kind = "image";
      c.byte_size = stamp.byte_size;
      c.mtime_ns = stamp.mtime_ns;
      c.options = kHashes;
      claims.push_back(std::move(c));
    }
    // One batch holds the rows of all the images, so the catalogue is filled in a single write
    // transaction.
    exec(*storage, sql);
  }

  // Clears leases, attempts and errors as well as the state, and empties the fingerprint table, so
  // that each iteration starts from the same catalogue.
  void requeue() const {
    exec(*storage,
         "UPDATE job SET state='queued',lease_owner=NULL,lease_until_ms=NULL,attempts=0,"
         "next_attempt_ms=0,error_code=NULL;DELETE FROM fingerprint;");
  }
};

// Built on the first call. Both benchmarks call it ahead of their loops, which keeps the set-up
// out of the timings.
Library& library() {
  static Library made;
  return made;
}

// The running program's surroundings with the pauses skipped and an idle
// wait that ends the run.
class BenchEnv final : public services::GenerateRunnerEnv {
 public:
  explicit BenchEnv(std::unique_ptr<services::GenerateRunnerEnv> inner) : inner_(std::move(inner)) {}
  // Set by idle_wait and read by the benchmark's loop; each iteration makes a new BenchEnv, so it
  // starts false again.
  bool dry = false;
  std::chrono::nanoseconds paused{0};

  int64_t now_ms() override { return inner_->now_ms(); }
  // Both clocks stay the inner ones: a skipped pause does not move them forward.
  Clock::Monotonic monotonic() override { return inner_->monotonic(); }
  void cancel_storyboards() override { inner_->cancel_storyboards(); }
  std::shared_ptr<void> wait_for_budget() override { return inner_->wait_for_budget(); }
  // Fixed, so that the machine's power setting cannot alter the run.
  bool energy_saver_on() override { return false; }
  std::optional<jobs::GenerateClaim> claim(std::string_view owner, int64_t now,
                                           int64_t until) override {
    return inner_->claim(owner, now, until);
  }
  void start_work(const jobs::GenerateClaim& c, std::shared_ptr<std::atomic<bool>> stop) override {
    inner_->start_work(c, std::move(stop));
  }
  std::optional<services::GenerateWorkResult> wait_work(Clock::Monotonic until) override {
    return inner_->wait_work(until);
  }
  bool heartbeat(jobs::GenerateClaim& c, int64_t now, int64_t lease_ms) override {
    return inner_->heartbeat(c, now, lease_ms);
  }
  void fail(const jobs::GenerateClaim& c, jobs::FailOutcome o, std::string_view code, int64_t now,
            int64_t delay) override {
    // The view need not end in a null byte, hence the explicit length.
    std::fprintf(stderr, "job failed: %.*s\n", static_cast<int>(code.size()), code.data());
    inner_->fail(c, o, code, now, delay);
  }
  bool commit(const jobs::GenerateClaim& c, int64_t now,
              const assets::GenerateOutcome& o) override {
    return inner_->commit(c, now, o);
  }
  void publish() override {}
  // Returns at once whatever the duration; the loop then stops at its next check of `dry`.
  void idle_wait(std::chrono::nanoseconds) override { dry = true; }
  void sleep(std::chrono::nanoseconds d) override { paused += d; }
  bool coin() override { return inner_->coin(); }

 private:
  std::unique_ptr<services::GenerateRunnerEnv> inner_;
};

void BM_RunnerOnSmallImages(benchmark::State& state) {
  Library& lib = library();
  double pause_s = 0;
  for (auto _ : state) {
    // Requeueing and starting the runner stay outside the measured time; only the turns are meant
    // to count.
    state.PauseTiming();
    lib.requeue();
    BenchEnv env(services::process_generate_env(
        {*lib.storage, lib.dir.path() + "/preview-cache", {}}));
    services::GenerateRunner runner(env, "generate:bench");
    runner.start();
    state.ResumeTiming();
    while (!env.dry) runner.turn();
    // Overwritten each time, so the counter shows the last iteration's pauses, not a sum.
    pause_s = std::chrono::duration<double>(env.paused).count();
  }
  // The count is per iteration and the library multiplies it: 3 iterations in 6 s would give 500
  // files a second.
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(kImages), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pause_s"] = pause_s;
}
// Wall time, because work done on other threads would be missing from this thread's CPU time.
BENCHMARK(BM_RunnerOnSmallImages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainLoopOnSmallImages(benchmark::State& state) {
  Library& lib = library();
  const std::filesystem::path cache = lib.dir.path() + "/preview-cache";
  const assets::GenerateTools tools = assets::native_generate_tools();
  // Never set here; generate_one_file needs a stop flag to look at.
  std::atomic<bool> stop{false};
  for (auto _ : state) {
    // The claims are only read, so nothing has to be reset between iterations.
    for (const jobs::GenerateClaim& c : lib.claims) {
      auto out = assets::generate_one_file(cache, c, c.kind, c.options, stop, tools);
      if (!out.ok()) die(out.error().text);
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(kImages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainLoopOnSmallImages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
