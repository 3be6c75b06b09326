// pack_progress_snapshot of an installed two-file pack: the hot path of
// every status query (the marker read and two metadata lookups; nothing is
// hashed). The files are sparse, so their size costs no disk.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_dir.h"
#include "translation/pack/pack_marker.h"
#include "translation/pack/pack_status.h"

namespace {

using corvale::translation::PackHandle;

const corvale::bench::ScratchDir& scratch() {
  static const corvale::bench::ScratchDir d("corvale-pack-status");
  return d;
}

void sparse_file(const std::string& path, uint64_t bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) std::abort();
  ::close(fd);
}

std::shared_ptr<PackHandle> installed_pack() {
  corvale::records::PackSpec spec;
  spec.id = "hy-mt2-1.8b";
  spec.revision = "hy-mt2-1.8b@gguf-a0c709d:q4km-llama";
  spec.dir = "hy-mt2-1.8b-gguf-a0c709d-q4km-llama";
  spec.name = "Hy-MT2-1.8B";
  spec.license = "Apache-2.0";
  spec.files = {{"Hy-MT2-1.8B-Q4_K_M.gguf", "", 1133080448, std::string(64, 'a'), {}},
                {"LICENSE.txt", "", 11639, std::string(64, 'b'), {}}};
  auto pack = corvale::translation::make_pack_handle(scratch().path() + "/translation", spec, {});
  const std::filesystem::path folder = corvale::translation::pack_folder(*pack);
  std::filesystem::create_directories(folder);
  for (const auto& f : spec.files) sparse_file((folder / f.name).string(), f.bytes);
  corvale::translation::Marker marker{spec.revision,
                                      corvale::translation::expected_marker_files(spec), 1,
                                      "download"};
  std::ofstream(folder / corvale::translation::kMarkerFileName)
      << corvale::translation::write_marker(marker);
  return pack;
}

void BM_PackStatusInstalled(benchmark::State& state) {
  static const std::shared_ptr<PackHandle> pack = installed_pack();
  for (auto _ : state) {
    auto snapshot = corvale::translation::pack_progress_snapshot(*pack);
    if (snapshot.state != corvale::records::PackState::Installed) {
      state.SkipWithError("the pack does not read installed");
      break;
    }
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_PackStatusInstalled);

}  // namespace
