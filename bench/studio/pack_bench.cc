// The subtitle pack's costs: 200 track fingerprints (the first MiB of 200
// files of 1.5 MiB) measured against b3sum hashing the same 200 heads in
// the same run, and a pack of 200 tracks of 50 lines each written end to
// end (fingerprints, subtitle texts, Deflate, flush and rename).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "scratch_dir.h"
#include "studio/pack_export.h"
#include "studio/pack_fingerprint.h"

namespace {

using corvale::bench::ScratchDir;

constexpr int kTracks = 200;
constexpr int kLinesPerTrack = 50;
constexpr size_t kFileBytes = 3 * corvale::studio::kHeadPrintBytes / 2;

struct Library {
  ScratchDir dir{"corvale-pack"};
  std::vector<std::string> files;  // the track files
  std::vector<std::string> heads;  // copies of their first MiB, for b3sum
  Library() {
    std::filesystem::create_directories(dir.path() + "/heads");
    std::string bytes(kFileBytes, '\0');
    for (int t = 0; t < kTracks; ++t) {
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + t) >> 3);
      files.push_back(dir.path() + "/t" + std::to_string(t) + ".flac");
      heads.push_back(dir.path() + "/heads/t" + std::to_string(t));
      std::ofstream(files.back(), std::ios::binary).write(bytes.data(), bytes.size());
      std::ofstream(heads.back(), std::ios::binary)
          .write(bytes.data(), corvale::studio::kHeadPrintBytes);
    }
  }
};

const Library& library() {
  static const Library l;
  return l;
}

void BM_HeadFingerprints(benchmark::State& state) {
  const Library& lib = library();
  for (auto _ : state)
    for (const std::string& f : lib.files)
      benchmark::DoNotOptimize(corvale::studio::head_blake3_hex(f));
}
BENCHMARK(BM_HeadFingerprints)->Unit(benchmark::kMillisecond);

// b3sum over the same heads, one process for all 200 (no multithreading, so
// that it compares with the one-thread digest above).
void BM_B3sumHeads(benchmark::State& state) {
  const Library& lib = library();
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) {
    state.SkipWithError("b3sum is not installed");
    return;
  }
  const std::string command =
      "b3sum --num-threads 1 --no-mmap '" + lib.dir.path() + "'/heads/* >/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("b3sum failed");
}
BENCHMARK(BM_B3sumHeads)->Unit(benchmark::kMillisecond);

void BM_Pack200Tracks(benchmark::State& state) {
  const Library& lib = library();
  corvale::studio::PackInput input;
  input.language = "en";
  input.work_title = "Work";
  input.code = "RJ01234567";
  input.rights = "own_work";
  input.voice_actors = {"A", "B"};
  int64_t span = 0;
  for (int t = 0; t < kTracks; ++t) {
    input.files[t + 1] = corvale::studio::PackTrackFile{lib.files[t], int64_t{kFileBytes}, 600000};
    for (int l = 0; l < kLinesPerTrack; ++l) {
      corvale::studio::StudioLine line;
      line.span_id = ++span;
      line.media_id = t + 1;
      line.track = "Track " + std::to_string(t + 1);
      line.start_ms = l * 4000;
      line.end_ms = line.start_ms + 3000;
      line.source = "今日はいい天気ですね、散歩に行きましょうか。";
      line.machine = "Nice weather today, shall we go for a walk?";
      input.lines.push_back(std::move(line));
    }
  }
  const std::string out = lib.dir.path() + "/out";
  corvale::SystemClock clock;
  for (auto _ : state) {
    auto saved = corvale::studio::export_subtitle_pack(out, "pack.zip", input, clock);
    if (!saved.ok()) state.SkipWithError("the pack failed");
    state.PauseTiming();
    std::filesystem::remove_all(out);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Pack200Tracks)->Unit(benchmark::kMillisecond);

}  // namespace
