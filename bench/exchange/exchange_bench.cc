// write_exchange_folder over N scene records (N = the argument: a title, a
// file path, two performers, three tags, two markers, two fingerprints
// each), beside a plain loop that creates N files in one folder and writes
// each the same bytes (texts and names made before the timing). Both write
// to a fresh folder under $TMPDIR each iteration, removed untimed; one
// iteration each, as the file system's caches dominate repeated runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/exchange_export.h"
#include "exchange/exchange_format.h"
#include "scratch_dir.h"

namespace corvale::exchange {
namespace {

const bench::ScratchDir& scratch() {
  static const bench::ScratchDir d("corvale-exchange-bench");
  return d;
}

std::vector<SceneJson> make_scenes(int64_t n) {
  std::vector<SceneJson> out;
  out.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    SceneJson s;
    const std::string id = std::to_string(i);
    s.title = "作品 " + id + " の動画";
    s.rating = i % 101;
    s.play_count = i % 7;
    s.resume_time = static_cast<double>(i % 5000) / 1000.0;
    s.performers = {"Performer " + std::to_string(i % 300), "出演者 " + std::to_string(i % 77)};
    s.tags = {"ASMR", "Tag " + std::to_string(i % 50), "タグ" + std::to_string(i % 9)};
    records::MarkerJson a;
    a.title = "Intro";
    a.seconds = 1.5;
    records::MarkerJson b;
    b.title = "Scene " + id;
    b.seconds = 90.0;
    b.end_seconds = 95.25;
    b.primary_tag = "ASMR";
    s.markers = {a, b};
    s.files = {"/media/library/Folder " + std::to_string(i / 100) + "/clip " + id + ".mp4"};
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(i) * 2654435761u);
    s.fingerprints = {{"md5", std::string(hash) + hash}, {"oshash", hash}};
    s.created_at = format_utc_timestamp(1'700'000'000'000 + i * 1000);
    s.updated_at = s.created_at;
    out.push_back(std::move(s));
  }
  return out;
}

std::string fresh_folder(const char* stem) {
  static int serial = 0;
  return scratch().path() + "/" + stem + std::to_string(++serial);
}

void BM_ExportScenes(benchmark::State& state) {
  const std::vector<SceneJson> scenes = make_scenes(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ExchangeFolder lists;
    lists.scenes = scenes;
    const std::string folder = fresh_folder("export");
    state.ResumeTiming();
    auto counts = write_exchange_folder(folder, std::move(lists));
    state.PauseTiming();
    if (!counts || counts->scenes != scenes.size()) state.SkipWithError("export failed");
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExportScenes)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlainWrites(benchmark::State& state) {
  const std::vector<SceneJson> scenes = make_scenes(state.range(0));
  std::vector<std::string> names, texts;
  for (const SceneJson& s : scenes) {
    names.push_back(export_file_stem(scene_stem_source(s)) + "." + scene_suffix(s) + ".json");
    texts.push_back(scene_json_text(s));
  }
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = fresh_folder("plain");
    state.ResumeTiming();
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string path = folder + "/" + names[i];
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, texts[i].data(), texts[i].size()) < 0) {
        state.SkipWithError("write failed");
        break;
      }
      ::close(fd);
    }
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainWrites)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::exchange
