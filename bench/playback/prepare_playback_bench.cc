// The conversion a compatible playback copy costs: prepare_playback on a
// 60 s 1080p H.264 + AAC clip (source lookup and check, folder steps, the
// ffmpeg run, both duration probes, the re-checks, the move and the
// registration) against the same ffmpeg command line run directly. The
// difference is what the command adds around the converter. The output is
// deleted before every iteration, so each one converts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/desktop_state.h"
#include "commands/playback/conversion_cache.h"
#include "commands/playback/converter_run.h"
#include "commands/playback/prepare_playback.h"
#include "scan/file_stamp.h"
#include "scan/path_blob.h"
#include "scratch_dir.h"
#include "storage/storage.h"
#include "support/await_task.h"
#include "support/sql_literals.h"
#include "tools/native_tools.h"
#include "tools/run.h"

namespace bench {
namespace {

using namespace corvale;
using commands::playback::PlaybackPreparation;
using SteadyClock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_prepare_playback: %s\n", what.c_str());
  std::exit(1);
}

struct Fixture {
  corvale::bench::ScratchDir dir{"corvale-bench-prepare-playback"};
  std::string lib = dir.path() + "/lib";
  std::string clip = lib + "/clip.mp4";
  std::string native = dir.path() + "/native";
  storage::Storage storage = open();
  commands::DesktopState state = make_state();
  std::shared_ptr<commands::playback::AssetRegistry> registry =
      std::make_shared<commands::playback::AssetRegistry>("http://127.0.0.1:1");
  std::shared_ptr<commands::playback::PlaybackFocus> focus =
      std::make_shared<commands::playback::PlaybackFocus>();

  storage::Storage open() {
    std::filesystem::create_directories(lib);
    std::filesystem::create_directories(native);
    std::filesystem::create_symlink(FFMPEG_EXE, native + "/ffmpeg");
    std::filesystem::create_symlink(FFPROBE_EXE, native + "/ffprobe");
    std::filesystem::create_symlink(FRAMEWELL_EXE, native + "/framewell");
    ::setenv(tools::kNativeDirVariable, native.c_str(), 1);
    tools::RunSpec spec;
    spec.program = FFMPEG_EXE;
    spec.args = {"-nostdin", "-v",      "error",   "-y",       "-f",     "lavfi",
                 "-i",       "testsrc2=size=1920x1080:rate=25:duration=60",
                 "-f",       "lavfi",   "-i",      "sine=frequency=440:duration=60",
                 "-c:v",     "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                 "-c:a",     "aac",     "-shortest", clip};
    spec.times.deadline = std::chrono::minutes(5);
    auto made = tools::run_to_end(spec);
    if (!made.ok() || !made->status.success()) die("the clip could not be made");

    auto opened = storage::open_storage(dir.path() + "/catalog.sqlite", storage::StorageConfig{});
    if (!opened.ok()) die(storage::to_string(opened.error()));
    storage::Storage s = std::move(opened).value();
    auto stamp = scan::stat_file_stamp(clip);
    if (!stamp.ok()) die(scan::to_string(stamp.error()));
    const std::string root = testing::sql_blob(scan::encode_path_blob(lib));
    const std::string rel = testing::sql_blob(scan::encode_path_blob("clip.mp4"));
    const std::string sql =
        "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1," + root + "," +
        root + ",'lib');INSERT INTO media_item(id,kind,title,normalized_title,created_ms,"
        "updated_ms) VALUES(1,'video','t','t',0,0);INSERT INTO file_entry(id,media_id,root_id,"
        "relative_path,path_key,display_name,byte_size,mtime_ns) VALUES(1,1,1," +
        rel + "," + rel + ",'clip.mp4'," + std::to_string(stamp->byte_size) + "," +
        std::to_string(stamp->mtime_ns) + ");";
    auto built = storage::write_transaction(
                     s, [&](sqlite3* db) { return storage::exec_batch(db, sql); },
                     std::chrono::minutes(1))
                     .wait();
    if (!built.ok()) die(storage::to_string(built.error()));
    return s;
  }

  commands::DesktopState make_state() {
    auto made = commands::new_desktop_state(storage, dir.path() + "/preview-cache");
    if (!made.ok()) die(made.error());
    return std::move(made).value();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PreparePlayback(benchmark::State& state) {
  Fixture& f = fixture();
  f.focus->report = [](std::string_view) {};
  const auto folder = commands::playback::conversion_folder(f.state.preview_cache_dir);
  for (auto _ : state) {
    std::filesystem::remove_all(folder);
    const auto start = SteadyClock::now();
    auto asset = testing::await_on_runtime(
        commands::playback::prepare_playback(PlaybackPreparation(f.state.storage, f.state, f.registry, f.focus), 1,
                                             true));
    state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
    if (!asset.ok()) {
      state.SkipWithError(commands::playback::to_string(asset.error()).c_str());
      break;
    }
  }
}
BENCHMARK(BM_PreparePlayback)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FfmpegDirect(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string out = f.dir.path() + "/direct.mp4";
  tools::RunSpec spec;
  spec.program = FFMPEG_EXE;
  spec.args = commands::playback::converter_arguments(f.clip, out);
  spec.times.deadline = std::chrono::minutes(30);
  for (auto _ : state) {
    std::filesystem::remove(out);
    const auto start = SteadyClock::now();
    auto run = tools::run_to_end(spec);
    state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
    if (!run.ok() || !run->status.success()) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
  }
}
BENCHMARK(BM_FfmpegDirect)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench

BENCHMARK_MAIN();
