// verify_pack_files: a start whose two pack files are in verified.json
// (metadata only), and a full check of a 1 GiB model file without a cache,
// beside `sha256sum` over the same file in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "translation/engine/pack_verify.h"

namespace {

constexpr uint64_t kBigBytes = uint64_t{1} << 30;

const corvale::bench::ScratchDir& scratch() {
  static const corvale::bench::ScratchDir d("corvale-pack-verify");
  return d;
}

std::string sha256sum(const std::string& path) {
  std::string digest;
  if (FILE* p = ::popen(("sha256sum '" + path + "'").c_str(), "r")) {
    char buf[128] = {};
    if (std::fgets(buf, sizeof buf, p)) digest.assign(buf, 64);
    ::pclose(p);
  }
  return digest;
}

corvale::records::PackFile make_file(const std::string& dir, const std::string& name,
                                     uint64_t bytes) {
  const std::string path = dir + "/" + name;
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + (i >> 9));
  std::ofstream out(path, std::ios::binary);
  for (uint64_t left = bytes; left > 0;) {
    const uint64_t n = std::min<uint64_t>(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  out.close();
  return {name, "", bytes, sha256sum(path), {}};
}

corvale::records::EngineConfig pack(const std::string& sub,
                                    const std::vector<std::pair<std::string, uint64_t>>& files) {
  corvale::records::EngineConfig config;
  config.pack_dir = scratch().path() + "/" + sub;
  std::filesystem::create_directories(config.pack_dir);
  for (const auto& [name, bytes] : files)
    config.spec.files.push_back(make_file(config.pack_dir, name, bytes));
  return config;
}

void BM_PackVerifyCacheHit(benchmark::State& state) {
  static const corvale::records::EngineConfig config =
      pack("small", {{"model.gguf", 4 << 20}, {"LICENSE.txt", 11639}});
  if (!corvale::translation::verify_pack_files(config).ok()) state.SkipWithError("check failed");
  for (auto _ : state) {
    if (!corvale::translation::verify_pack_files(config).ok()) state.SkipWithError("check failed");
  }
}
BENCHMARK(BM_PackVerifyCacheHit);

const corvale::records::EngineConfig& big_pack() {
  static const corvale::records::EngineConfig config = pack("big", {{"model.gguf", kBigBytes}});
  return config;
}

void BM_PackVerifyFullHash(benchmark::State& state) {
  const corvale::records::EngineConfig& config = big_pack();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(config.pack_dir + "/verified.json");
    state.ResumeTiming();
    if (!corvale::translation::verify_pack_files(config).ok()) state.SkipWithError("check failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBytes));
}
BENCHMARK(BM_PackVerifyFullHash)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PackVerifySha256sumTool(benchmark::State& state) {
  const std::string cmd = "sha256sum '" + big_pack().pack_dir + "/model.gguf' >/dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sha256sum failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBytes));
}
BENCHMARK(BM_PackVerifySha256sumTool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
