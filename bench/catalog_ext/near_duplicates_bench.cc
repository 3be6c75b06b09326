// The near-duplicate grouping over 200,000 rows of which 50,000 share one
// hash (black frames, malformed digests read as 0), against the plain
// bucket pair test on the same rows. The plain test grows with the square
// of the shared bucket; the arguments give the number of shared rows, so
// the plain test is also measured on smaller shares for its growth.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "catalog_ext/dedupe.h"

namespace corvale::catalog_ext {
namespace {

constexpr size_t kRows = 200'000;

std::vector<NearDuplicateRow> bench_rows(size_t shared) {
  std::mt19937_64 rng(143);
  std::vector<NearDuplicateRow> rows;
  rows.reserve(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    NearDuplicateRow row;
    row.media_id = static_cast<int64_t>(i + 1);
    row.byte_size = static_cast<int64_t>(rng() % 1'000'000'000);
    if (i % 10 != 0) row.duration_ms = static_cast<int64_t>(rng() % 7'200'000);
    // The shared rows are spread through the list, as SQLite returns them.
    row.hash = i % (kRows / shared) == 0 && i / (kRows / shared) < shared ? 0 : rng();
    rows.push_back(row);
  }
  return rows;
}

void BM_GroupNearDuplicates(benchmark::State& state) {
  const auto rows = bench_rows(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto groups = group_near_duplicates(rows, NearDuplicateParams{});
    benchmark::DoNotOptimize(groups);
  }
}
BENCHMARK(BM_GroupNearDuplicates)->Arg(5'000)->Arg(20'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

void BM_GroupNearDuplicatesByPairs(benchmark::State& state) {
  const auto rows = bench_rows(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto groups = group_near_duplicates_by_pairs(rows, NearDuplicateParams{});
    benchmark::DoNotOptimize(groups);
  }
}
BENCHMARK(BM_GroupNearDuplicatesByPairs)
    ->Arg(5'000)
    ->Arg(20'000)
    ->Arg(50'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::catalog_ext
