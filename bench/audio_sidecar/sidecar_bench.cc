// Reading and grouping a 10-hour SubRip file of 20,000 cues: the file read
// and parsed (parse_sidecar_file), and the parsed cues grouped into windows
// (chunk_sidecar_cues).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "audio/sidecar/sidecar_chunks.h"
#include "audio/sidecar/sidecar_files.h"
#include "scratch_dir.h"

namespace {

const corvale::bench::ScratchDir& dir() {
  static const corvale::bench::ScratchDir d("corvale-sidecar-bench");
  return d;
}

std::string clock_text(uint64_t ms) {
  char buf[32];
  std::snprintf(
      buf, sizeof buf, "%02llu:%02llu:%02llu,%03llu", static_cast<unsigned long long>(ms / 3600000),
      static_cast<unsigned long long>(ms / 60000 % 60),
      static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
  return buf;
}

// 20,000 cues of 1.5 s every 1.8 s: ten hours.
const std::string& srt_path() {
  static const std::string path = [] {
    const std::string p = dir().path() + "/long.srt";
    std::ofstream out(p, std::ios::binary);
    for (uint64_t i = 0; i < 20000; ++i) {
      const uint64_t start = i * 1800;
      out << i + 1 << "\r\n"
          << clock_text(start) << " --> " << clock_text(start + 1500) << "\r\n"
          << "<i>今日は</"
             "i>朝から雨が降っていました。\r\nでも、午後からは晴れて良かったです\r\n\r\n";
    }
    return p;
  }();
  return path;
}

void BM_ParseSidecarFile(benchmark::State& state) {
  const std::string& path = srt_path();
  for (auto _ : state) {
    auto cues = corvale::audio::parse_sidecar_file(path).value();
    if (!cues || cues->size() != 20000) state.SkipWithError("unexpected cue count");
    benchmark::DoNotOptimize(cues);
  }
}

void BM_ChunkSidecarCues(benchmark::State& state) {
  const auto cues = *corvale::audio::parse_sidecar_file(srt_path()).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvale::audio::chunk_sidecar_cues(cues, std::nullopt));
  }
}

BENCHMARK(BM_ParseSidecarFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkSidecarCues)->Unit(benchmark::kMillisecond);

}  // namespace
