// The subtitle pack's costs: 200 track fingerprints (the first MiB of 200
// files of about 1.5 MiB) measured against b3sum hashing the same 200 heads
// in the same run; a pack of 200 tracks of 50 lines each written end to
// end (fingerprints, subtitle texts, Deflate, flush and rename); and that
// pack imported into a catalogue that holds the 200 files (one candidate
// per size, each transcribed with 50 spans): reading the pack, matching
// every track by its head and writing 10,000 lines. Last, a hostile pack
// in the same catalogue: a manifest that repeats the first track 37,446
// times with a subtitle of 60,000 cues, which the import handles once.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "bench_catalogue.h"
#include "scan/path_blob.h"
#include "scratch_dir.h"
#include "storage/storage.h"
#include "studio/pack_export.h"
#include "studio/pack_fingerprint.h"
#include "studio/pack_import.h"
#include "records/pack_manifest.h"
#include "support/await_task.h"
#include "support/sql_literals.h"

namespace {

using corvale::bench::ScratchDir;

constexpr int kTracks = 200;
constexpr int kLinesPerTrack = 50;
constexpr size_t kFileBytes = 3 * corvale::studio::kHeadPrintBytes / 2;
size_t file_bytes(int track) { return kFileBytes + static_cast<size_t>(track); }

struct Library {
  ScratchDir dir{"corvale-pack"};
  std::vector<std::string> files;  // the track files
  std::vector<std::string> heads;  // copies of their first MiB, for b3sum
  Library() {
    std::filesystem::create_directories(dir.path() + "/heads");
    for (int t = 0; t < kTracks; ++t) {
      // One byte more per track: every size has one file.
      std::string bytes(file_bytes(t), '\0');
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + t) >> 3);
      files.push_back(dir.path() + "/t" + std::to_string(t) + ".flac");
      heads.push_back(dir.path() + "/heads/t" + std::to_string(t));
      std::ofstream(files.back(), std::ios::binary).write(bytes.data(), bytes.size());
      std::ofstream(heads.back(), std::ios::binary)
          .write(bytes.data(), corvale::studio::kHeadPrintBytes);
    }
  }
};

const Library& library() {
  static const Library l;
  return l;
}

void BM_HeadFingerprints(benchmark::State& state) {
  const Library& lib = library();
  for (auto _ : state)
    for (const std::string& f : lib.files)
      benchmark::DoNotOptimize(corvale::studio::head_blake3_hex(f));
}
BENCHMARK(BM_HeadFingerprints)->Unit(benchmark::kMillisecond);

// b3sum over the same heads, one process for all 200 (no multithreading, so
// that it compares with the one-thread digest above).
void BM_B3sumHeads(benchmark::State& state) {
  const Library& lib = library();
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) {
    state.SkipWithError("b3sum is not installed");
    return;
  }
  const std::string command =
      "b3sum --num-threads 1 --no-mmap '" + lib.dir.path() + "'/heads/* >/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("b3sum failed");
}
BENCHMARK(BM_B3sumHeads)->Unit(benchmark::kMillisecond);

// 200 tracks of 50 lines each, over the library's files.
corvale::studio::PackInput pack_input() {
  const Library& lib = library();
  corvale::studio::PackInput input;
  input.language = "en";
  input.work_title = "Work";
  input.code = "RJ01234567";
  input.rights = "own_work";
  input.voice_actors = {"A", "B"};
  int64_t span = 0;
  for (int t = 0; t < kTracks; ++t) {
    input.files[t + 1] =
        corvale::studio::PackTrackFile{lib.files[t], static_cast<int64_t>(file_bytes(t)), 600000};
    for (int l = 0; l < kLinesPerTrack; ++l) {
      corvale::studio::StudioLine line;
      line.span_id = ++span;
      line.media_id = t + 1;
      line.track = "Track " + std::to_string(t + 1);
      line.start_ms = l * 4000;
      line.end_ms = line.start_ms + 3000;
      line.source = "今日はいい天気ですね、散歩に行きましょうか。";
      line.machine = "Nice weather today, shall we go for a walk?";
      input.lines.push_back(std::move(line));
    }
  }
  return input;
}

void BM_Pack200Tracks(benchmark::State& state) {
  const Library& lib = library();
  const corvale::studio::PackInput input = pack_input();
  const std::string out = lib.dir.path() + "/out";
  corvale::SystemClock clock;
  for (auto _ : state) {
    auto saved = corvale::studio::export_subtitle_pack(out, "pack.zip", input, clock);
    if (!saved.ok()) state.SkipWithError("the pack failed");
    state.PauseTiming();
    std::filesystem::remove_all(out);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Pack200Tracks)->Unit(benchmark::kMillisecond);

// The library's 200 files in a catalogue, each with one active recognition
// run of 50 speech spans 4 s apart, and the pack made over them.
struct ImportSetUp {
  std::string pack;
  corvale::storage::Storage storage;
};

ImportSetUp import_set_up() {
  using corvale::bench::must;
  const Library& lib = library();
  const std::string folder = lib.dir.path() + "/import";
  std::filesystem::create_directories(folder);
  auto pack = corvale::studio::export_subtitle_pack(folder, "pack.zip", pack_input(),
                                                    corvale::SystemClock());
  if (!pack.ok()) std::abort();

  auto blob = [](const std::string& path) {
    return corvale::testing::sql_blob(corvale::scan::encode_path_blob(path));
  };
  const std::string path = folder + "/catalog.sqlite";
  sqlite3* db = corvale::bench::create_script_catalogue(path);
  must(db, "BEGIN");
  must(db, "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1," +
               blob(lib.dir.path()) + "," + blob(lib.dir.path()) +
               ",'r');INSERT INTO processor VALUES('p','whisper','m','r',NULL,'MIT','{}');"
               "INSERT INTO work(id,title) VALUES(1,'Work')");
  for (int t = 0; t < kTracks; ++t) {
    const std::string id = std::to_string(t + 1);
    const std::string rel = blob("t" + std::to_string(t) + ".flac");
    must(db, "INSERT INTO media_item(id,work_id,kind,title,normalized_title,created_ms,"
             "updated_ms) VALUES(" + id + ",1,'audio','t','t',1,1);"
             "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
             "byte_size,mtime_ns) VALUES(" + id + "," + id + ",1," + rel + "," + rel + ",'f'," +
                 std::to_string(file_bytes(t)) + ",0);"
             "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,config_digest,"
             "provider,precision,active,completed_ms,elapsed_ms) VALUES(" + id + "," + id +
                 ",1,'asr/chunk-000000','p','d','cpu','f32',1,1,1)");
  }
  must(db, corvale::bench::count_to(kTracks * kLinesPerTrack) +
               "INSERT INTO analysis_span(id,run_id,ordinal,kind,start_ms,end_ms,text) SELECT i,"
               "(i-1)/" + std::to_string(kLinesPerTrack) + "+1,(i-1)%" +
               std::to_string(kLinesPerTrack) + ",'speech',((i-1)%" +
               std::to_string(kLinesPerTrack) + ")*4000,((i-1)%" +
               std::to_string(kLinesPerTrack) + ")*4000+3000,'line' FROM n");
  must(db, "COMMIT");
  sqlite3_close(db);
  auto opened = corvale::storage::open_storage(path, {});
  if (!opened.ok()) std::abort();
  return ImportSetUp{*pack, std::move(opened).value()};
}

ImportSetUp& shared_import_set_up() {
  static ImportSetUp set_up = import_set_up();
  return set_up;
}

// Every track is matched and has spans, so no subtitles are requested.
void BM_ImportPack200Tracks(benchmark::State& state) {
  ImportSetUp& set_up = shared_import_set_up();
  corvale::studio::RequestTrackSubtitles none =
      [](int64_t) -> asio::awaitable<corvale::Result<void, corvale::studio::SubtitlesRefused>> {
    co_return corvale::Result<void, corvale::studio::SubtitlesRefused>{};
  };
  auto clock = std::make_shared<corvale::SystemClock>();
  for (auto _ : state) {
    auto result = corvale::testing::await_on_runtime(
        corvale::studio::import_pack(set_up.pack, set_up.storage, clock, none));
    if (!result.ok() || result->matched != kTracks ||
        result->lines != uint64_t{kTracks} * kLinesPerTrack)
      state.SkipWithError("the import failed");
  }
}
BENCHMARK(BM_ImportPack200Tracks)->Unit(benchmark::kMillisecond);


// One matching track 37,446 times over with 60,000 cues: the reader keeps
// one track of the name, so the cost is one match and one alignment.
void BM_ImportRepeatedTrack(benchmark::State& state) {
  ImportSetUp& set_up = shared_import_set_up();
  const Library& lib = library();
  static const std::string hostile = [&lib] {
    corvale::records::PackManifest m;
    m.work_title = "Work";
    m.language = "en";
    m.rights = "own_work";
    corvale::records::TrackPrint t;
    t.file = "t0.flac";
    t.byte_size = static_cast<int64_t>(file_bytes(0));
    t.head_blake3 = corvale::studio::head_blake3_hex(lib.files[0]).value();
    t.subtitles = {"tracks/t0.en.srt"};
    m.tracks.assign(37'446, t);
    std::string srt;
    for (int i = 0; i < 60'000; ++i) {
      const int ms = i * 3;
      char stamp[64];
      std::snprintf(stamp, sizeof stamp, "00:%02d:%02d,%03d --> 00:%02d:%02d,%03d", ms / 60000,
                    ms / 1000 % 60, ms % 1000, ms / 60000, ms / 1000 % 60, ms % 1000);
      srt += std::to_string(i + 1) + "\n" + stamp + "\nc\n\n";
    }
    const std::string path = lib.dir.path() + "/hostile.zip";
    // Compact, so that all the repeats fit in the 8 MiB an entry may hold.
    const std::string manifest = corvale::json::to_json(m);
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (za == nullptr) std::abort();
    const std::pair<const char*, const std::string*> entries[] = {{"manifest.json", &manifest},
                                                                  {"tracks/t0.en.srt", &srt}};
    for (const auto& [name, text] : entries) {
      zip_source_t* source = zip_source_buffer(za, text->data(), text->size(), 0);
      if (source == nullptr || zip_file_add(za, name, source, ZIP_FL_ENC_UTF_8) < 0) std::abort();
    }
    if (zip_close(za) != 0) std::abort();
    return path;
  }();
  corvale::studio::RequestTrackSubtitles none =
      [](int64_t) -> asio::awaitable<corvale::Result<void, corvale::studio::SubtitlesRefused>> {
    co_return corvale::Result<void, corvale::studio::SubtitlesRefused>{};
  };
  auto clock = std::make_shared<corvale::SystemClock>();
  for (auto _ : state) {
    auto result = corvale::testing::await_on_runtime(
        corvale::studio::import_pack(hostile, set_up.storage, clock, none));
    if (!result.ok()) {
      const auto* failed = std::get_if<corvale::storage::StorageError>(&result.error());
      state.SkipWithError(failed ? corvale::storage::to_string(*failed).c_str()
                                 : "the subtitle queue refused a track");
      break;
    }
    if (result->tracks != 1 || result->matched != 1 || result->lines == 0)
      state.SkipWithError("the import did not apply the track once");
  }
}
BENCHMARK(BM_ImportRepeatedTrack)->Unit(benchmark::kMillisecond);

}  // namespace
