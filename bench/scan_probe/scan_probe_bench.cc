// The full first scan as the desktop runs it: the walk, the link thread's
// probes while it goes on, and the drain of the root's probe jobs after it,
// with the real facts reader (the one the desktop registers) reading short
// generated media on every core, into a fresh catalogue each iteration.
//
// The library (CORVALE_SCAN_PROBE_FILES files, 2,000 by default; 40000 for
// the figures in bench/README.md): folders of 10 files named after a
// product code; in each, 8 WAV tracks of 0.1 s (8 kHz, mono, 16-bit) and 2
// PNG images of 8x8 pixels, so that every audio file is linked as a track
// and every image as a cover or bonus.
//
// Counters: walk_s (from the start until the scan reports its first probe
// figures after the walk: the walk and ingest, with the link thread's
// probes beside them), idle_s (from the start until the scan ends: its
// root's probe stage is idle), drain_jobs_per_s (jobs probed after the walk
// over the time that took), jobs_per_s (every probe job of the scan over
// idle_s), left_queued (probe jobs still queued or running after the scan:
// must be 0), maxrss_mib (getrusage's ru_maxrss: the process's peak).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "assets/media_probe.h"
#include "services/probe/probe_pass.h"
#include "scan/scanner.h"
#include "scratch_dir.h"
#include "storage/connection.h"
#include "storage/statement.h"
#include "storage/storage.h"

namespace corvale::bench {
namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_scan_probe: %s\n", what.c_str());
  std::exit(1);
}

int file_count() {
  const char* env = std::getenv("CORVALE_SCAN_PROBE_FILES");
  const int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : 2'000;
}

const ScratchDir& scratch() {
  static const ScratchDir dir("corvale-bench-scan-probe");
  return dir;
}

void put_le(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_be(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// 0.1 s of silence: 8 kHz, mono, 16-bit PCM.
std::string wav_bytes() {
  const uint32_t data = 1'600;
  std::string out = "RIFF";
  put_le(out, 36 + data, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);      // PCM
  put_le(out, 1, 2);      // mono
  put_le(out, 8'000, 4);  // sample rate
  put_le(out, 16'000, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  out += "data";
  put_le(out, data, 4);
  out.append(data, '\0');
  return out;
}

// An 8x8 PNG header (signature, IHDR) and its end; the facts reader reads
// the header only.
std::string png_bytes() {
  std::string out = "\x89PNG\r\n\x1a\n";
  put_be(out, 13);
  out += "IHDR";
  put_be(out, 8);
  put_be(out, 8);
  out += std::string("\x08\x02\x00\x00\x00", 5);
  put_be(out, 0);  // CRC, not checked by a header read
  put_be(out, 0);
  out += "IEND";
  put_be(out, 0);
  return out;
}

const std::string& library() {
  static const std::string root = [] {
    const std::string path = scratch().path() + "/library";
    const std::string wav = wav_bytes();
    const std::string png = png_bytes();
    const int n = file_count();
    for (int i = 0; i < n; ++i) {
      const std::string folder =
          path + "/RJ" + std::to_string(10'000'000 + i / 10) + " Work " + std::to_string(i / 10);
      if (i % 10 == 0) std::filesystem::create_directories(folder);
      const int k = i % 10;
      const bool image = k >= 8;
      const std::string name = image ? (k == 8 ? "cover.png" : "scan.png")
                                     : (k < 9 ? "0" : "") + std::to_string(k + 1) + " track.wav";
      std::ofstream(folder + "/" + name, std::ios::binary) << (image ? png : wav);
    }
    return path;
  }();
  return root;
}

int64_t count(const storage::Storage& s, const char* sql) {
  auto lease = storage::lease_read_connection(s.read_pool(), "bench_scan_probe.count");
  if (!lease.ok()) die(storage::to_string(lease.error()));
  auto n = storage::query_int64(lease->connection(), sql);
  if (!n.ok()) die(storage::to_string(n.error()));
  return *n;
}

void BM_FirstScanWithProbes(benchmark::State& state) {
  const std::string& root = library();
  scan::ScanStages stages;
  services::ProbePassOptions options;
  options.readers = std::max(1u, std::thread::hardware_concurrency());
  services::set_probe_scan_stages(stages, assets::media_facts_reader(), options);
  double walk_s = 0, idle_s = 0, drain_rate = 0, rate = 0;
  int64_t left = 0;
  int iteration = 0;
  for (auto _ : state) {
    const std::string catalogue =
        scratch().path() + "/catalog-" + std::to_string(iteration++) + ".sqlite";
    auto opened = storage::open_storage(catalogue, {});
    if (!opened.ok()) die(storage::to_string(opened.error()));
    storage::Storage s = std::move(opened).value();
    auto scanner = scan::new_scanner(s, scan::ScanOptions{}, stages);
    if (!scanner.ok()) die(scan::to_string(scanner.error()));

    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> walked;
    uint64_t probed_in_walk = 0;
    auto handle = scanner->start(root);
    if (!handle.ok()) die(scan::to_string(handle.error()));
    while (handle->progress().wait_changed() == scan::ProgressWait::Changed) {
      const scan::ScanProgress p = handle->progress().latest();
      if (!walked && p.probe_waiting > 0) {
        walked = std::chrono::steady_clock::now();
        probed_in_walk = p.probe_jobs;
      }
    }
    auto done = handle->wait();
    const auto end = std::chrono::steady_clock::now();
    if (!done.ok()) die(scan::to_string(done.error()));
    if (!walked) walked = end;

    const double total = std::chrono::duration<double>(end - start).count();
    const double drain = std::chrono::duration<double>(end - *walked).count();
    walk_s = std::chrono::duration<double>(*walked - start).count();
    idle_s = total;
    drain_rate = drain > 0 ? static_cast<double>(done->probe_jobs - probed_in_walk) / drain : 0;
    rate = static_cast<double>(done->probe_jobs) / total;
    left =
        count(s, "SELECT count(*) FROM job WHERE stage='scan' AND state IN ('queued','running')");
    if (done->probe_jobs < static_cast<uint64_t>(file_count())) {
      state.SkipWithError("not every file was probed");
    }
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["files"] = file_count();
  state.counters["walk_s"] = walk_s;
  state.counters["idle_s"] = idle_s;
  state.counters["drain_jobs_per_s"] = drain_rate;
  state.counters["jobs_per_s"] = rate;
  state.counters["left_queued"] = static_cast<double>(left);
  state.counters["maxrss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_FirstScanWithProbes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace corvale::bench
