// install_local_pack of a 1 GiB model in three parts (walk, join with the
// running SHA-256, fsync, rename, marker), against the shell's way of doing
// the same by hand in the same run: `cat` of the parts into one file, then
// `sha256sum` of it (no fsync there). The parts are written once, with
// varied content, the first time one of the two benchmarks runs; 3 GiB of
// scratch space are used at most.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/hash.h"
#include "scratch_dir.h"
#include "support/await_task.h"
#include "translation/pack/local_install.h"

namespace {

constexpr uint64_t kModelBytes = uint64_t{1} << 30;
constexpr uint64_t kPartBytes[3] = {400'000'000, 400'000'000, kModelBytes - 800'000'000};

struct Source {
  corvale::bench::ScratchDir dir{"corvale-local-install"};
  std::string folder;
  corvale::records::PackSpec spec;
};

const Source& source() {
  static const Source s = [] {
    Source out;
    out.folder = out.dir.path() + "/downloads";
    std::filesystem::create_directories(out.folder);
    corvale::Sha256 hash;
    std::vector<uint8_t> block(1 << 20);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 3; ++i) {
      const std::string path = out.folder + "/model.gguf.00" + std::to_string(i + 1);
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) std::abort();
      for (uint64_t left = kPartBytes[i]; left > 0;) {
        for (size_t k = 0; k + 8 <= block.size(); k += 8) {
          x ^= x << 13, x ^= x >> 7, x ^= x << 17;
          std::memcpy(block.data() + k, &x, 8);
        }
        const size_t n = left < block.size() ? static_cast<size_t>(left) : block.size();
        hash.update(std::span<const uint8_t>(block.data(), n));
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
        left -= n;
      }
      ::close(fd);
    }
    out.spec.id = "bench-mt";
    out.spec.revision = "bench-mt@1:q4";
    out.spec.dir = "bench-mt-1-q4";
    out.spec.name = "Bench MT";
    out.spec.license = "MIT";
    out.spec.files = {{"model.gguf", "", kModelBytes, corvale::to_hex(hash.finish()), {}}};
    return out;
  }();
  return s;
}

void BM_InstallLocalPack1GiBInThreeParts(benchmark::State& state) {
  const Source& src = source();
  auto pack = corvale::translation::make_pack_handle(src.dir.path() + "/translation", src.spec, {});
  for (auto _ : state) {
    auto outcome = corvale::testing::await_on_runtime(
        corvale::translation::install_local_pack(pack, src.folder));
    if (!outcome.ok()) {
      state.SkipWithError(corvale::translation::to_string(outcome.error()).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kModelBytes));
  std::filesystem::remove_all(src.dir.path() + "/translation");
}
BENCHMARK(BM_InstallLocalPack1GiBInThreeParts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_CatThenSha256sum1GiBReference(benchmark::State& state) {
  const Source& src = source();
  const std::string command = "cd '" + src.folder +
                              "' && cat model.gguf.001 model.gguf.002 model.gguf.003 > ../joined "
                              "&& sha256sum ../joined > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cat or sha256sum failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kModelBytes));
  std::filesystem::remove(src.dir.path() + "/joined");
}
BENCHMARK(BM_CatThenSha256sum1GiBReference)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
