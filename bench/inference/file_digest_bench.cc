// verify_file_sha256 over a 512 MiB model file, beside `sha256sum` on the
// same file in the same run, so the two rates can be compared on one
// machine and one page-cache state.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "inference/engine/file_digest.h"
#include "scratch_dir.h"

namespace {

// Writes a 512 MiB file once, takes its expected digest from the `sha256sum` tool, and then times
// the library's check and the tool over that file. model_file() does the set-up on first use,
// ahead of either timed loop. Both benchmarks report bytes per second from the same size,
// 536,870,912 bytes an iteration.
constexpr size_t kFileBytes = size_t{512} << 20;

const corvale::bench::ScratchDir& scratch() {
  static const corvale::bench::ScratchDir d("corvale-digest");
  return d;
}

// The test file and its digest, made once.
const std::pair<std::string, std::string>& model_file() {
  static const std::pair<std::string, std::string> file = [] {
    const std::string path = scratch().path() + "/model.bin";
    std::vector<char> block(1 << 20);
    // The shifted term adds one every 512 bytes, so the pattern does not simply repeat every 256:
    // byte 0 is 0, byte 512 is 1.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + (i >> 9));
    std::ofstream out(path, std::ios::binary);
    for (size_t written = 0; written < kFileBytes; written += block.size())
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    // Closing flushes the stream; the tool must not read the file before that.
    out.close();
    std::string digest;
    if (FILE* p = ::popen(("sha256sum '" + path + "'").c_str(), "r")) {
      char buf[128] = {};
      // The line starts with the digest's 64 hex digits; the file name after them is dropped.
      if (std::fgets(buf, sizeof buf, p)) digest.assign(buf, 64);
      ::pclose(p);
    }
    return std::pair{path, digest};
  }();
  return file;
}

void BM_VerifyFileSha256(benchmark::State& state) {
  const auto& [path, digest] = model_file();
  for (auto _ : state) {
    auto ok = corvale::inference::verify_file_sha256(path, digest);
    if (!ok.ok()) state.SkipWithError("digest mismatch");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_VerifyFileSha256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sumTool(benchmark::State& state) {
  const auto& [path, digest] = model_file();
  const std::string cmd = "sha256sum '" + path + "' >/dev/null";
  for (auto _ : state) {
    // Includes starting a shell and the tool in each iteration.
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sha256sum failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_Sha256sumTool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
