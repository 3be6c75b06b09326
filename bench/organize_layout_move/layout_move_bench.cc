// The layout's moves against the plain tools they replace.
//
// SameVolume: 1,000 work folders (each with one small file) moved to new
// places under the same root by move_path_no_overwrite, against rename(2)
// of the same folders in a loop; counters give moves per second.
// CrossVolume: one tree of CORVALE_BENCH_MOVE_MIB MiB (2048 by default:
// 64 folders of files of 8 MiB) moved across volumes (the EXDEV is forced
// by the fault build, as no second file system can be mounted on the build
// machine), against `cp -a` of the same tree followed by `rm -rf` of the
// source; counters give MB/s. Both copy paths read and write the same disk.
//
// The trees lie in a scratch folder under $TMPDIR and are removed at exit:
// run with TMPDIR under build/ and enough free space for twice the tree.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "organize/layout_move/layout_move.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using corvale::bench::ScratchDir;
using corvale::organize::layout::MoveHooks;
using corvale::organize::layout::move_path_no_overwrite;

constexpr int kFolders = 1000;

const ScratchDir& scratch() {
  static const ScratchDir dir("corvale-layout-move");
  return dir;
}

void write_bytes(const std::string& path, size_t size) {
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 11);
  std::ofstream out(path, std::ios::binary);
  for (size_t done = 0; done < size; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
}

std::string same_volume_root() {
  const std::string root = scratch().path() + "/same";
  if (!fs::exists(root)) {
    for (int i = 0; i < kFolders; ++i) {
      const std::string dir = root + "/from/work " + std::to_string(i);
      fs::create_directories(dir);
      write_bytes(dir + "/track.wav", 4096);
    }
    fs::create_directories(root + "/to");
  }
  return root;
}

void move_back(const std::string& root) {
  for (int i = 0; i < kFolders; ++i) {
    const std::string name = "/work " + std::to_string(i);
    fs::rename(root + "/to" + name, root + "/from" + name);
  }
}

void BM_SameVolumeLayoutMove(benchmark::State& state) {
  const std::string root = same_volume_root();
  for (auto _ : state) {
    for (int i = 0; i < kFolders; ++i) {
      const std::string name = "work " + std::to_string(i);
      auto moved = move_path_no_overwrite(root, "from/" + name, "to/" + name);
      if (!moved) state.SkipWithError(moved.error().error.display().c_str());
    }
    state.PauseTiming();
    move_back(root);
    state.ResumeTiming();
  }
  state.counters["moves/s"] = benchmark::Counter(double(kFolders) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SameVolumeLayoutMove)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SameVolumeRenameLoop(benchmark::State& state) {
  const std::string root = same_volume_root();
  for (auto _ : state) {
    for (int i = 0; i < kFolders; ++i) {
      const std::string name = "/work " + std::to_string(i);
      if (::rename((root + "/from" + name).c_str(), (root + "/to" + name).c_str()) != 0)
        state.SkipWithError("rename failed");
    }
    state.PauseTiming();
    move_back(root);
    state.ResumeTiming();
  }
  state.counters["moves/s"] = benchmark::Counter(double(kFolders) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SameVolumeRenameLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t tree_mib() {
  const char* v = std::getenv("CORVALE_BENCH_MOVE_MIB");
  return v && *v ? std::strtoul(v, nullptr, 10) : 2048;
}

// The cross-volume tree at <scratch>/cross/Work, made once.
std::string cross_volume_root() {
  const std::string root = scratch().path() + "/cross";
  if (!fs::exists(root)) {
    const size_t files = std::max<size_t>(1, tree_mib() / 8);
    for (size_t i = 0; i < files; ++i) {
      const std::string dir = root + "/Work/disc " + std::to_string(i % 64);
      fs::create_directories(dir);
      write_bytes(dir + "/track " + std::to_string(i) + ".wav", size_t(8) << 20);
    }
  }
  return root;
}

void BM_CrossVolumeLayoutMove(benchmark::State& state) {
  const std::string root = cross_volume_root();
  MoveHooks hooks;
  hooks.faults.force_cross_volume = true;
  for (auto _ : state) {
    auto moved = move_path_no_overwrite(root, "Work", "Moved/Work", hooks);
    if (!moved) state.SkipWithError(moved.error().error.display().c_str());
    state.PauseTiming();
    fs::rename(root + "/Moved/Work", root + "/Work");
    ::sync();
    state.ResumeTiming();
  }
  state.counters["MB/s"] = benchmark::Counter(double(tree_mib() << 20) * state.iterations(),
                                              benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_CrossVolumeLayoutMove)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_CrossVolumeCpA(benchmark::State& state) {
  const std::string root = cross_volume_root();
  const std::string cmd = "cp -a '" + root + "/Work' '" + root + "/Copied' && sync && rm -rf '" + root + "/Work'";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp -a failed");
    state.PauseTiming();
    fs::rename(root + "/Copied", root + "/Work");
    ::sync();
    state.ResumeTiming();
  }
  state.counters["MB/s"] = benchmark::Counter(double(tree_mib() << 20) * state.iterations(),
                                              benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_CrossVolumeCpA)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
