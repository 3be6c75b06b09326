// Planning folder works over a large library and parsing file names with
// user patterns: the planner runs the code matcher on every row, and a
// pattern of many lazy parts must stay linear in the name's length.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "catalog/filename_pattern.h"
#include "catalog/folder_plan.h"

namespace corvale::catalog {
namespace {

void BM_PlanFolderLinks(benchmark::State& state) {
  std::vector<FolderFileRow> rows;
  const int64_t n = state.range(0);
  for (int64_t i = 0; i < n; ++i) {
    const std::string folder =
        "Circle " + std::to_string(i / 20) + "/Work " + std::to_string(i / 10);
    rows.push_back({"/home/user/Library", folder + "/mp3/" + std::to_string(i % 10 + 1) + ".mp3",
                    "audio", 1, i + 1, false});
  }
  for (auto _ : state) benchmark::DoNotOptimize(plan_folder_links(rows));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlanFolderLinks)->Arg(1000)->Arg(10000);

void BM_ParseManyLazyParts(benchmark::State& state) {
  std::string pattern;
  for (int i = 0; i < 100; ++i) pattern += "{}a";
  pattern += "b";
  auto compiled = compile_filename_pattern(pattern, {});
  const std::string name(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(parse_filename(*compiled, name, {}));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseManyLazyParts)->RangeMultiplier(4)->Range(64, 4096)->Complexity(benchmark::oN);

}  // namespace
}  // namespace corvale::catalog
