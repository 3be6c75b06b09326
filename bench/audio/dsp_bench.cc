// The chunk measurements on one 30-second chunk of speech-like sound
// (voiced syllables with a moving pitch and pauses), and the quiet-cut
// chunker, against a plain pass that only sums the squares of the same
// samples (the memory floor), in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "audio/acoustic_features.h"
#include "audio/chunker.h"

namespace {

const std::vector<float>& speech_chunk() {
  static const std::vector<float> x = [] {
    std::vector<float> out(480000);
    std::mt19937 gen(4);
    std::normal_distribution<float> breath(0.0f, 0.003f);
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      const double t = i / 16000.0;
      const bool voiced = std::fmod(t, 0.6) < 0.4;  // 400 ms syllables, 200 ms pauses
      const double f0 = 180 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
      phase += 2 * std::numbers::pi * f0 / 16000;
      double v = 0;
      if (voiced) {
        for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
      }
      out[i] = static_cast<float>(0.1 * v) + breath(gen);
    }
    return out;
  }();
  return x;
}

void BM_SumOfSquares(benchmark::State& state) {
  const auto& x = speech_chunk();
  for (auto _ : state) {
    double sum = 0;
    for (float v : x) sum += static_cast<double>(v) * v;
    benchmark::DoNotOptimize(sum);
  }
}

void BM_MeasureAcousticFeatures(benchmark::State& state) {
  const auto& x = speech_chunk();
  for (auto _ : state) benchmark::DoNotOptimize(corvale::audio::measure_acoustic_features(x));
}

void BM_DetectActivitySpans(benchmark::State& state) {
  const auto& x = speech_chunk();
  for (auto _ : state) benchmark::DoNotOptimize(corvale::audio::detect_activity_spans(x));
}

void BM_ChunkCutPoint(benchmark::State& state) {
  const auto& x = speech_chunk();
  for (auto _ : state) benchmark::DoNotOptimize(corvale::audio::chunk_cut_point(x).ok());
}

BENCHMARK(BM_SumOfSquares)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeasureAcousticFeatures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectActivitySpans)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChunkCutPoint)->Unit(benchmark::kMicrosecond);

}  // namespace
