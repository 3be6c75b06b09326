// Single-call timing for the list benchmarks: each case runs as one call a
// repetition, reported by the 95th percentile of its repetitions, and a
// console reporter that keeps every case's p95 for the summary a benchmark
// prints at its end.
//
//   void cases(benchmark::internal::Benchmark* b) {
//     b->Arg(0);
//     bench::single_calls(b, bench::repeats_from_env(40));
//   }
//   class Summary : public bench::P95Reporter { ... reads p95_ ... };
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvale::bench {

inline double p95(const std::vector<double>& v) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  return s[std::min(s.size() - 1, static_cast<size_t>(0.95 * static_cast<double>(s.size())))];
}

// CORVALE_BENCH_REPEATS when set (at least 1), else `fallback`.
inline int repeats_from_env(int fallback) {
  const char* repeats = std::getenv("CORVALE_BENCH_REPEATS");
  return repeats ? std::max(1, std::atoi(repeats)) : fallback;
}

// One call a repetition, `repetitions` of them, in milliseconds of real
// time, only the aggregates (mean, median, stddev, p95) reported.
inline void single_calls(benchmark::internal::Benchmark* b, int repetitions) {
  b->Iterations(1)
      ->Repetitions(repetitions)
      ->ComputeStatistics("p95", p95)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// The console report, and the p95 of every case, keyed by its function
// name and label, kept for the summary.
class P95Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "p95" && !run.error_occurred)
        p95_[{run.run_name.function_name, run.report_label}] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  std::map<std::pair<std::string, std::string>, double> p95_;
};

}  // namespace corvale::bench
