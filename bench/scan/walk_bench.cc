// The folder walk over a generated tree of 100000 files (1000 folders of 100
// files, an ignore file in every tenth folder, two exclusion patterns),
// next to `find` over the same tree in the same run.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "scan/dir_walk.h"
#include "scan/walk_rules.h"
#include "scratch_dir.h"

namespace {

using namespace corvale::scan;

const std::string& tree() {
  static const corvale::bench::ScratchDir root = [] {
    corvale::bench::ScratchDir dir("corvale-walk");
    const std::string& tmpl = dir.path();
    const char* exts[] = {".mp3", ".wav", ".jpg", ".txt", ".flac"};
    // Folders fall into ten groups of 100: d = 437 gives g4/RJ100437.
    for (int d = 0; d < 1000; ++d) {
      const std::string folder =
          tmpl + "/g" + std::to_string(d / 100) + "/RJ" + std::to_string(100000 + d);
      std::filesystem::create_directories(folder);
      if (d % 10 == 0) std::ofstream(folder + "/.qyignore") << "*.txt\n!keep.txt\nbonus/\n";
      // The temporary stream only creates the file, so the tracks are empty. Each folder gets 20
      // of each extension.
      for (int f = 0; f < 100; ++f)
        std::ofstream(folder + "/track" + std::to_string(f) + exts[f % 5]);
    }
    return dir;
  }();
  return root.path();
}

void BM_WalkWithRules(benchmark::State& state) {
  const std::string& root = tree();
  size_t files = 0;
  for (auto _ : state) {
    // Compiled anew for each walk, because load_ignore_files below is given these rules to extend;
    // reuse would carry one walk's ignore files into the next.
    auto rules = compile_exclude_patterns({"/cache/", "(?i)sample"});
    files = 0;
    DirWalk walk = start_folder_walk(root);
    while (auto item = next_dir_entry(walk)) {
      if (auto* f = std::get_if<WalkFolder>(&*item)) {
        // The folder's own ignore files must be loaded before its files are tested against the
        // rules. An excluded folder is then left at once, which spares testing what it holds.
        load_ignore_files(*rules, root, f->path);
        if (is_path_excluded(*rules, f->path, true)) walk.skip_current_dir();
      } else if (auto* m = std::get_if<WalkMediaFile>(&*item)) {
        if (!is_path_excluded(*rules, m->path, false)) ++files;
      }
    }
  }
  state.counters["files"] = static_cast<double>(files);
  // The rate counts the 100000 generated tracks, not the items the walk returned; folders and
  // ignore files are left out.
  state.counters["entries/s"] =
      benchmark::Counter(100000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WalkWithRules)->Unit(benchmark::kMillisecond);

// The same walk without rules, so the gap to BM_WalkWithRules shows roughly what loading and
// matching them costs.
void BM_WalkOnly(benchmark::State& state) {
  const std::string& root = tree();
  for (auto _ : state) {
    DirWalk walk = start_folder_walk(root);
    size_t n = 0;
    while (walk.next()) ++n;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_WalkOnly)->Unit(benchmark::kMillisecond);

void BM_FindSameTree(benchmark::State& state) {
  const std::string cmd = "find '" + tree() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("find failed");
  }
}
// find runs in a child process, so its work hardly shows in this benchmark's CPU time; the wall
// time is the one to compare.
BENCHMARK(BM_FindSameTree)->Unit(benchmark::kMillisecond);

}  // namespace
