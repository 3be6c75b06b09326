// Reading an exchange folder of 100,000 media record files of about 1 KiB
// (the export's pretty form), beside reading the same files' bytes without
// parsing them in the same run: what the record rules cost over the file
// system's own work.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/exchange_import.h"
#include "exchange_scenes.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using corvale::bench::ScratchDir;
using namespace corvale::exchange;

constexpr int kFiles = 100'000;

const ScratchDir& folder() {
  static const ScratchDir dir = [] {
    ScratchDir d("corvale-exchange-import");
    const fs::path scenes = fs::path(d.path()) / "scenes";
    fs::create_directories(scenes);
    for (int i = 0; i < kFiles; ++i) {
      SceneJson s = corvale::bench::sample_scene(i);
      s.files = {"/home/me/Library/Circle " + std::to_string(i % 500) + "/Work " +
                 std::to_string(i) + "/track 01.mp4"};
      s.fingerprints = {{"oshash", "0123456789abcdef"}, {"md5", "00112233445566778899aabbccddeeff"}};
      s.created_at = "2024-01-01T00:00:00Z";
      s.updated_at = "2024-01-02T00:00:00Z";
      std::ofstream(scenes / ("scene " + std::to_string(i) + ".json"), std::ios::binary)
          << scene_json_text(s);
    }
    return d;
  }();
  return dir;
}

void BM_ReadExchangeFolder(benchmark::State& state) {
  const std::string path = folder().path();
  for (auto _ : state) {
    auto read = read_exchange_folder(path);
    if (!read || read->scenes.size() != kFiles) std::abort();
    benchmark::DoNotOptimize(read->scenes.data());
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ReadExchangeFolder)->Unit(benchmark::kMillisecond);

// The same files listed, sorted and read whole, not parsed.
void BM_ReadBytesOnly(benchmark::State& state) {
  const fs::path scenes = fs::path(folder().path()) / "scenes";
  for (auto _ : state) {
    std::vector<std::string> paths;
    for (const auto& e : fs::directory_iterator(scenes)) paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());
    size_t bytes = 0;
    std::string buf;
    for (const std::string& p : paths) {
      const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) std::abort();
      buf.resize(8192);
      ssize_t n;
      size_t got = 0;
      while ((n = ::read(fd, buf.data() + got, buf.size() - got)) > 0) got += static_cast<size_t>(n);
      ::close(fd);
      bytes += got;
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ReadBytesOnly)->Unit(benchmark::kMillisecond);

}  // namespace
