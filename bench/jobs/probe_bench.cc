// Probing: a probe pass over 10k freshly scanned files (audio tracks in
// code folders, cover images, and videos of which half hold an MP3 stream)
// with a facts reader that answers at once, so the figure is the stage's
// own cost: stamp, sniff, path evidence, and one commit with linking per
// file. Items per second are probed files per second.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "services/probe/probe_pass.h"
#include "scan/path_blob.h"
#include "scratch_dir.h"
#include "storage/connection.h"
#include "storage/statement.h"
#include "storage/storage.h"

namespace bench {
namespace {

using namespace corvale;

constexpr int kFiles = 10'000;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_jobs: %s\n", what.c_str());
  std::exit(1);
}

const corvale::bench::ScratchDir& probe_scratch() {
  static const corvale::bench::ScratchDir dir("corvale-bench-probe");
  return dir;
}

// The relative path and content of file i.
std::pair<std::string, std::string> generated_file(int i) {
  const std::string folder =
      "RJ" + std::to_string(10'000'000 + i / 10) + " Work " + std::to_string(i / 10);
  switch (i % 4) {
    case 0: return {folder + "/cover " + std::to_string(i) + ".jpg", "\xFF\xD8\xFF\xE0 jpeg"};
    case 1: return {folder + "/" + std::to_string(i) + " track.mp3", "ID3\x04 audio"};
    case 2:
      return {folder + "/clip " + std::to_string(i) + ".mp4", "ID3\x04 mp3 under a video name"};
    default: return {folder + "/movie " + std::to_string(i) + ".mkv", "\x1A\x45\xDF\xA3 matroska"};
  }
}

std::string kind_of(int i) {
  switch (i % 4) {
    case 0: return "image";
    case 1: return "audio";
    default: return "video";
  }
}

// Writes the files and a catalogue that holds them with one queued "scan"
// job each.
storage::Storage build() {
  const std::string library = probe_scratch().path() + "/library";
  auto opened = storage::open_storage(probe_scratch().path() + "/catalog.sqlite", {});
  if (!opened.ok()) die(storage::to_string(opened.error()));
  storage::Storage s = std::move(opened).value();
  auto built =
      storage::write_transaction(
          s,
          [&](sqlite3* db) -> Result<void, storage::StorageError> {
            auto root = TRY(storage::Statement::prepare(
                db,
                "INSERT INTO library_root(id,native_path,path_key,display_name) "
                "VALUES(1,?1,?1,'lib')"));
            root.bind_blob(1, scan::encode_path_blob(library));
            TRY(root.run());
            auto media = TRY(storage::Statement::prepare(
                db,
                "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) "
                "VALUES(?1,?2,'t','t',0,0)"));
            auto file = TRY(storage::Statement::prepare(
                db,
                "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,"
                "display_name,byte_size,mtime_ns) VALUES(?1,?1,1,?2,?2,?3,?4,?5)"));
            auto job = TRY(storage::Statement::prepare(
                db,
                "INSERT INTO job(idempotency_key,file_id,input_revision,stage) "
                "VALUES('scan:'||?1||':1',?1,1,'scan')"));
            for (int i = 1; i <= kFiles; ++i) {
              const auto [relative, content] = generated_file(i);
              const std::string path = library + "/" + relative;
              std::filesystem::create_directories(std::filesystem::path(path).parent_path());
              std::ofstream(path, std::ios::binary) << content;
              struct stat st {};
              if (::lstat(path.c_str(), &st) != 0) die("cannot stat " + path);
              media.bind(1, int64_t{i}).bind(2, kind_of(i));
              TRY(media.run());
              media.reset();
              file.bind(1, int64_t{i})
                  .bind_blob(2, scan::encode_path_blob(relative))
                  .bind(3, relative.substr(relative.rfind('/') + 1))
                  .bind(4, static_cast<int64_t>(st.st_size))
                  .bind(5, static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                               st.st_mtim.tv_nsec);
              TRY(file.run());
              file.reset();
              job.bind(1, int64_t{i});
              TRY(job.run());
              job.reset();
            }
            return {};
          },
          std::chrono::minutes(10))
          .wait();
  if (!built.ok()) die(storage::to_string(built.error()));
  return s;
}

void BM_ProbePass(benchmark::State& state) {
  static storage::Storage s = build();
  const jobs::MediaFactsReader reader =
      [](const std::string&, std::string_view) -> Result<jobs::MediaFacts, std::string> {
    jobs::MediaFacts facts;
    facts.duration_ms = 60'000;
    return facts;
  };
  for (auto _ : state) {
    // A pass retries the writes that run over their budget (a loaded
    // machine) and ends only after many in a row; the next pass then takes
    // up where it stopped.
    uint64_t probed = 0;
    uint64_t linked = 0;
    int overruns = 0;
    while (probed < kFiles) {
      auto counts = services::run_probe_pass(s, std::nullopt, nullptr, reader, UINT64_MAX);
      if (counts.ok()) {
        probed += counts->probed;
        linked += counts->linked;
        if (counts->probed == 0) break;
      } else if (counts.error().is<storage::DeadlineExceeded>() && ++overruns < 100) {
        continue;
      } else {
        state.SkipWithError(storage::to_string(counts.error()).c_str());
        return;
      }
    }
    if (probed != kFiles) {
      state.SkipWithError("not every file was probed");
      return;
    }
    state.counters["linked"] = static_cast<double>(linked);
    state.counters["overruns"] = overruns;
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ProbePass)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
