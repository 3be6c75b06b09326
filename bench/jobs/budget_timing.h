// Timing of catalogue writes that run under a write budget: each iteration
// is one call, timed by hand; the counters give the p50 and p99 in
// milliseconds and how many calls the budget rolled back.
//
//   timed(state, [&] { return enqueue(...); }, [](const auto& e) { return is_budget(e); },
//         [](const auto& e) { return to_string(e); });
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace bench {

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "bench_jobs: %s\n", what.c_str());
  std::exit(1);
}

// A `check` that looks at nothing (the calls' values may be void).
struct NoCheck {};

// `call` returns a Result; an error for which `over_budget` holds is
// counted (as `over_counter`), any other ends the benchmark with `describe`
// of it; `check` sees each value.
template <class Call, class OverBudget, class Describe, class Check>
void timed(benchmark::State& state, Call call, OverBudget over_budget, Describe describe,
           Check check, const char* over_counter = "over_50ms_budget") {
  std::vector<double> ms;
  int64_t over = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto r = call();
    const double took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(took / 1000.0);
    ms.push_back(took);
    if (!r.ok()) {
      if (!over_budget(r.error())) {
        state.SkipWithError(describe(r.error()).c_str());
        return;
      }
      ++over;
    } else if constexpr (!std::is_same_v<Check, NoCheck>) {
      check(*r);
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters[over_counter] = static_cast<double>(over);
}

template <class Call, class OverBudget, class Describe>
void timed(benchmark::State& state, Call call, OverBudget over_budget, Describe describe) {
  timed(state, std::move(call), std::move(over_budget), std::move(describe), NoCheck{});
}

}  // namespace bench
