// First-scan fingerprinting of a generated tree of 10000 files of mixed
// sizes (sample digests, catalogue upsert through the batch commit), an
// unchanged rescan of the same tree, and xxhsum -H2 and b3sum over the same
// files in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "scan/batch_commit.h"
#include "scan/fingerprint.h"
#include "scan/root_registration.h"
#include "scratch_dir.h"
#include "storage/storage.h"

namespace {

using namespace corvale;
using namespace corvale::scan;

// scratch must stay declared before dir, because members are initialised in declaration order and
// dir reads scratch.path().
struct Tree {
  corvale::bench::ScratchDir scratch{"corvale-fp"};
  std::string dir = scratch.path();
  std::vector<std::string> files;
  uint64_t bytes = 0;
};

// Built on the first call and then shared. The benchmarks call it before their timing loops, which
// keeps the generation out of the figures.
const Tree& tree() {
  static const Tree t = [] {
    Tree out;
    std::mt19937 rng(1);
    std::string block(1 << 20, '\0');
    for (char& c : block) c = static_cast<char>(rng());
    // Sizes: small images, tracks hashed whole, tracks that are sampled
    // (about 1.8 GB in all, so that the tree stays in the page cache).
    const size_t sizes[] = {8000, 64000, 150000, 196609, 500000};
    for (int i = 0; i < 10000; ++i) {
      const std::string folder = out.dir + "/lib/RJ" + std::to_string(100000 + i / 50);
      std::filesystem::create_directories(folder);
      // The sizes take turns in the order 0, 2, 4, 1, 3, less a small shift: file 1 gets 150000 -
      // 1 = 149999 bytes. The 8000 class loses at most 995, so the unsigned result cannot wrap.
      const size_t size = sizes[(i * 7) % 5] - (i % 1000);
      const std::string path = folder + "/t" + std::to_string(i) + ".mp3";
      std::ofstream f(path, std::ios::binary);
      // 4099 is odd, so the start offsets modulo 65536 do not repeat within 10000 files. Offset
      // plus size stays under 65536 + 500000, inside the 1 MiB block.
      f.write(block.data() + (i * 4099) % 65536, static_cast<std::streamsize>(size));
      out.files.push_back(path);
      out.bytes += size;
    }
    // The list lies beside lib, not in it, so the scan root holds only the generated files.
    std::ofstream list(out.dir + "/list");
    for (const auto& f : out.files) list << f << '\n';
    return out;
  }();
  return t;
}

// Takes the paths from t.files, so no folder walk is measured. An error aborts the process, so
// that a partial scan never yields a figure.
void scan_once(const storage::Storage& storage, const Tree& t, ScanProgress& progress) {
  auto reg = register_scan_root(storage, t.dir + "/lib");
  if (!reg.ok()) std::abort();
  ScanContext ctx{*reg, t.dir + "/lib", {}, {}, storage, make_cancel_flag(), {}};
  std::vector<FingerprintedFile> batch;
  for (const std::string& path : t.files) {
    auto f = fingerprint_file(ctx, path, MediaKind::Audio, 0, nullptr, nullptr);
    if (!f.ok()) std::abort();
    batch.push_back(std::move(f).value());
    // batch is not cleared here: the test for exactly 256 relies on ingest_batch emptying it.
    // 10000 files make 39 full batches, and the call after the loop commits the last 16.
    if (batch.size() == 256) {
      if (!ingest_batch(ctx, batch, progress).ok()) std::abort();
    }
  }
  if (!ingest_batch(ctx, batch, progress).ok()) std::abort();
}

void BM_FirstScanAndRescan(benchmark::State& state) {
  const Tree& t = tree();
  const bool rescan = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string db_dir = t.dir + "/db";
    // Without a new catalogue, the next iteration's first scan would find the rows of the one
    // before.
    std::filesystem::remove_all(db_dir);
    std::filesystem::create_directories(db_dir);
    auto storage = storage::open_storage(db_dir + "/catalog.sqlite", {});
    if (!storage.ok()) std::abort();
    ScanProgress progress;
    if (rescan) scan_once(*storage, t, progress);
    state.ResumeTiming();
    scan_once(*storage, t, progress);
    benchmark::DoNotOptimize(progress.indexed);
  }
  state.counters["files/s"] = benchmark::Counter(
      static_cast<double>(t.files.size()) * state.iterations(), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(t.bytes) * state.iterations());
}
BENCHMARK(BM_FirstScanAndRescan)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

void BM_SampleDigestsOnly(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    for (const std::string& path : t.files) benchmark::DoNotOptimize(sample_digest(path, {}).ok());
  }
  state.counters["files/s"] = benchmark::Counter(
      static_cast<double>(t.files.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
// Without UseRealTime the files/s rate is over CPU time, so waiting for the disk does not count in
// it.
BENCHMARK(BM_SampleDigestsOnly)->Unit(benchmark::kMillisecond);

void BM_FullDigestsAllFiles(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    for (const std::string& path : t.files)
      benchmark::DoNotOptimize(full_file_digest(path, {}).ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(t.bytes) * state.iterations());
}
BENCHMARK(BM_FullDigestsAllFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void run_tool(benchmark::State& state, const char* tool) {
  const Tree& t = tree();
  // The shell hands xargs a backslash and an n, which -d reads as a newline. xargs may split the
  // list over several runs of the tool.
  const std::string cmd = "xargs -a '" + t.dir + "/list' -d '\\n' " + tool + " > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("tool failed or missing");
  }
  state.SetBytesProcessed(static_cast<int64_t>(t.bytes) * state.iterations());
}
void BM_XxhsumH2WholeFiles(benchmark::State& state) { run_tool(state, "xxhsum -H2"); }
void BM_B3sumWholeFiles(benchmark::State& state) { run_tool(state, "b3sum"); }
// The tool works in a child process while this thread waits, so a rate over this thread's CPU time
// would be meaningless; hence UseRealTime here and below.
BENCHMARK(BM_XxhsumH2WholeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_B3sumWholeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
