// The chunk's text rules on a 200-line chunk: the junk filter and the seam
// trim, against NFKC alone over the same lines (the floor: every rule needs
// at least the comparison key of each line).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../jobs/japanese_lines.h"
#include "text/unicode.h"
#include "transcript/junk_filter.h"
#include "transcript/seam_check.h"

namespace {

using corvale::records::TranscriptSegment;

std::vector<TranscriptSegment> chunk_lines() {
  std::vector<TranscriptSegment> lines;
  const size_t n = std::size(bench::kJapaneseLines);
  for (uint64_t i = 0; i < 200; ++i)
    lines.push_back({i * 130, i * 130 + 120, bench::kJapaneseLines[i % n], 9000});
  return lines;
}

std::vector<TranscriptSegment> tail_lines() {
  return {{0, 2000, bench::kJapaneseLines[0], std::nullopt},
          {1000, 3000, bench::kJapaneseLines[1], std::nullopt}};
}

void BM_JunkFilter(benchmark::State& state) {
  const auto lines = chunk_lines();
  const auto earlier = tail_lines();
  for (auto _ : state) {
    auto r = corvale::transcript::filter_junk_segments(earlier, lines, false);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_JunkFilter);

void BM_SeamTrim(benchmark::State& state) {
  const auto lines = chunk_lines();
  const auto tail = tail_lines();
  for (auto _ : state) {
    auto r = corvale::transcript::drop_overlap_duplicates(tail, lines);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SeamTrim);

void BM_NfkcFloor(benchmark::State& state) {
  const auto lines = chunk_lines();
  for (auto _ : state)
    for (const auto& l : lines) {
      auto s = corvale::text::nfkc(corvale::text::decode_utf8(l.text));
      benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_NfkcFloor);

}  // namespace
