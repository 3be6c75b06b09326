// read_work_files over a generated library of 1,000 works, beside the floor
// of the same disk work done plainly: a recursive listing of each work
// folder, reading each of its text files whole, and reading the first two
// audio files whole.
//
// Each work is "Circle N/RJ0NNNNNNN Title N/" with 10 MP3s of 8 KiB (an
// ID3v2.3 tag naming two voice actors, then filler) in "mp3/", one to three
// readmes (UTF-8 or Shift_JIS) in the work folder and its "おまけ"
// subfolder, and a cover image. The files lie in a scratch folder under
// $TMPDIR and are removed at exit; run with TMPDIR under build/.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "organize/analyze/work_files.h"
#include "scan/path_blob.h"
#include "scratch_dir.h"

namespace {

using namespace std::string_literals;
using corvale::bench::ScratchDir;
using corvale::organize::analyze::AnalysisInputs;
using corvale::organize::analyze::PrimaryFile;

constexpr int kWorks = 1000;
constexpr int kTracks = 10;
constexpr size_t kTrackBytes = 8 * 1024;

std::string synchsafe(uint32_t v) {
  return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string mp3(int work, int track) {
  const std::string artist = "\x03声優A" + std::to_string(work) + " / 声優B";
  const std::string title = "\x03トラック" + std::to_string(track);
  const std::string frames = "TIT2" + be32(uint32_t(title.size())) + "\0\0"s + title + "TPE1" +
                             be32(uint32_t(artist.size())) + "\0\0"s + artist;
  std::string out = "ID3\x03\0\0"s + synchsafe(uint32_t(frames.size())) + frames;
  out.resize(kTrackBytes, '\xFF');
  return out;
}

// "CV：山田花子" and a few lines of text, in UTF-8 or Shift_JIS.
std::string readme(int work, int n, bool sjis) {
  std::string body = sjis ? "CV\x81\x46\x8e\x52\x93\x63\x89\xd4\x8e\x71\r\n"s
                          : "CV：山田花子\nイラスト：絵師" + std::to_string(work) + "\n";
  for (int i = 0; i < 40 + n * 10; ++i) body += "line " + std::to_string(i) + " of the readme\n";
  return body;
}

void write(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

struct Library {
  std::string root;
  std::vector<AnalysisInputs> works;
  std::vector<std::string> work_folders;
};

const Library& library() {
  static const ScratchDir dir("corvale-analyze-bench");
  static const Library lib = [] {
    Library l;
    l.root = dir.path();
    const std::string root_blob = corvale::scan::encode_path_blob(l.root);
    for (int w = 0; w < kWorks; ++w) {
      const std::string code = "RJ0" + std::to_string(1000000 + w);
      const std::string folder =
          "Circle " + std::to_string(w % 50) + "/" + code + " Title " + std::to_string(w);
      AnalysisInputs in{"Title " + std::to_string(w), {}, {}, {code}, w + 1};
      for (int t = 1; t <= kTracks; ++t) {
        const std::string rel = folder + "/mp3/" + (t < 10 ? "0" : "") + std::to_string(t) + ".mp3";
        write(l.root + "/" + rel, mp3(w, t));
        in.primary_files.push_back(
            PrimaryFile{root_blob, corvale::scan::encode_path_blob(rel), "track", "audio"});
      }
      write(l.root + "/" + folder + "/cover.jpg", std::string(2048, '\x10'));
      in.primary_files.push_back(PrimaryFile{
          root_blob, corvale::scan::encode_path_blob(folder + "/cover.jpg"), "cover", "image"});
      const int readmes = 1 + w % 3;
      write(l.root + "/" + folder + "/readme.txt", readme(w, 0, w % 2 == 0));
      if (readmes > 1) write(l.root + "/" + folder + "/クレジット.txt", readme(w, 1, false));
      if (readmes > 2) write(l.root + "/" + folder + "/おまけ/notes.txt", readme(w, 2, true));
      l.works.push_back(std::move(in));
      l.work_folders.push_back(l.root + "/" + folder);
    }
    return l;
  }();
  return lib;
}

size_t read_whole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[65536];
  size_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) total += size_t(n);
  ::close(fd);
  return total;
}

void BM_ReadWorkFiles(benchmark::State& state) {
  const Library& lib = library();
  size_t texts = 0, tags = 0;
  for (auto _ : state) {
    for (const AnalysisInputs& in : lib.works) {
      auto r = corvale::organize::analyze::read_work_files(in);
      if (!r.ok()) {
        state.SkipWithError("read_work_files failed");
        return;
      }
      texts += r->texts.size();
      tags += r->artist_tags.size();
    }
  }
  if (texts == 0 || tags == 0) state.SkipWithError("nothing read");
  state.counters["texts/work"] = double(texts) / double(state.iterations() * lib.works.size());
  state.SetItemsProcessed(int64_t(state.iterations() * lib.works.size()));
}

void BM_PlainListingAndRead(benchmark::State& state) {
  const Library& lib = library();
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& folder : lib.work_folders) {
      int audio = 0;
      for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        if (ext == ".txt") bytes += read_whole(e.path().string());
        if (ext == ".mp3" && audio < 2) {
          bytes += read_whole(e.path().string());
          ++audio;
        }
      }
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(int64_t(state.iterations() * lib.work_folders.size()));
}

BENCHMARK(BM_ReadWorkFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListingAndRead)->Unit(benchmark::kMillisecond);

}  // namespace
