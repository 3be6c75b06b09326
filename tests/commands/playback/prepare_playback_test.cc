/*
 * Runs prepare_playback from a catalogue row to a registered asset, either straight from the
 * source file or through a conversion to MP4. The fixture points the native tool folder at a
 * temporary one whose "ffmpeg" is a script that logs each start, so a test can count conversions
 * and replace the converter by one that fails, hangs or alters the source. A conversion takes the
 * single permit, writes a temporary output, and keeps it under a name built from the file's record
 * once it is accepted. After a failure the tests look at the error text, at what is left in the
 * conversion folder and at whether the permit is back. Tests that need real clips are skipped
 * where the tools are not installed.
 */
#include "commands/playback/prepare_playback.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/playback/conversion_cache.h"
#include "commands/playback/playback_commands.h"
#include "playback_fixture.h"
#include "roots_test_support.h"
#include "support/files.h"
#include "support/media_clips.h"
#include "support/process_end.h"
#include "support/scoped_env.h"
#include "tools/native_tools.h"
#include "tools/run.h"

namespace corvale::commands::playback {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using commands::testing::exec_write;
using commands::testing::query_int;
using corvale::testing::write_script;

bool have_ffmpeg() { return ::access(FFMPEG_EXE, X_OK) == 0 && ::access(FFPROBE_EXE, X_OK) == 0; }

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and the test would go on.
#define REQUIRE_FFMPEG() \
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed"

// A catalogue with one library root, a native folder whose "ffmpeg" records
// every start (one line each, in ffmpeg.starts) and then does what the test
// wants, a registry and a focus of the test's own, and its own permit.
struct PrepareFixture {
  commands::testing::RootsFixture f;
  std::string root = f.folder("lib");
  int64_t root_id = commands::testing::insert_root(f.storage, root);
  corvale::testing::TempDir native;
  // Takes its value from native, so it is declared after it and, members being destroyed in
  // reverse, ends before the folder does.
  corvale::testing::ScopedEnv native_env{tools::kNativeDirVariable, native.path()};
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<AssetRegistry> registry =
      std::make_shared<AssetRegistry>("http://127.0.0.1:1", clock);
  std::shared_ptr<PlaybackFocus> focus = std::make_shared<PlaybackFocus>();
  // One conversion at a time. The permit is the fixture's own, so available() is 1 whenever no
  // call of this test holds it.
  std::shared_ptr<MediaGate> permit = new_media_gate(1);
  ConverterTimes times;
  fs::path folder = conversion_folder(f.state.preview_cache_dir);
  std::string starts = native / "ffmpeg.starts";

  PrepareFixture() {
    // Playing audio or video starts focus tasks whose messages are of no interest here.
    focus->report = [](std::string_view) {};
    ::symlink(FFPROBE_EXE, (native / "ffprobe").c_str());
    real_ffmpeg();
  }
  // Runs before any member is destroyed, so focus tasks still at work can end while the catalogue
  // they use exists.
  ~PrepareFixture() { settle(); }

  // "ffmpeg": a start record, then `body` (the arguments are "$@").
  void ffmpeg(const std::string& body) {
    // "$$" is the shell's process id. Where the body starts with exec, the program it runs keeps
    // that id, so the logged line then names the converter itself.
    write_script(native / "ffmpeg", "echo $$ >> '" + starts + "'\n" + body + "\n");
  }
  void real_ffmpeg() { ffmpeg(std::string("exec '") + FFMPEG_EXE + "' \"$@\""); }
  // "framewell" answering the duration of the temporary output with
  // `output_ms` and of anything else with `source_ms`.
  void durations(uint64_t source_ms, uint64_t output_ms) {
    // The script decodes the path from its second argument and drops the NUL bytes, which leaves
    // an ASCII path that `case` can match. A name starting with "pending-" is the temporary output
    // and gets output_ms. Without a call to this function the native folder holds no "framewell".
    write_script(native / "framewell",
                 "p=$(printf '%s' \"$2\" | base64 -d | tr -d '\\000')\ncase \"$p\" in\n"
                 "  */pending-*) echo '{\"duration_ms\":" +
                     std::to_string(output_ms) + "}' ;;\n  *) echo '{\"duration_ms\":" +
                     std::to_string(source_ms) + "}' ;;\nesac\n");
  }
  // The log does not exist before the first start, and that reads as no lines.
  std::vector<std::string> start_lines() {
    return corvale::testing::lines_of(corvale::testing::read_file(starts));
  }
  size_t ffmpeg_starts() { return start_lines().size(); }

  // An item of `kind` whose primary file is `rel` under the root, recorded
  // with the file's real size and time.
  void item(int64_t id, const std::string& kind, const std::string& rel) {
    exec_write(f.storage,
               "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) "
               "VALUES(" +
                   std::to_string(id) + ",'" + kind + "','t','t',1,1)");
    const int64_t file = commands::testing::insert_file(f.storage, root_id, id, rel);
    // Reads the file's stamp, so a test has to create the file before it calls item().
    restamp(file, rel, false);
  }
  // Records the file's present size and time (and a new revision).
  void restamp(int64_t file_id, const std::string& rel, bool new_revision) {
    auto stamp = scan::stat_file_stamp((fs::path(root) / rel).string());
    ASSERT_TRUE(stamp.ok()) << rel;
    // Raising the revision stands in for a rescan that found new content; without it the row only
    // catches up with the file's present size and time.
    exec_write(f.storage, "UPDATE file_entry SET byte_size=" + std::to_string(stamp->byte_size) +
                              ",mtime_ns=" + std::to_string(stamp->mtime_ns) +
                              (new_revision ? ",revision=revision+1" : "") +
                              " WHERE id=" + std::to_string(file_id));
  }
  std::string path(const std::string& rel) { return (fs::path(root) / rel).string(); }
  // A clip with a test picture and a tone.
  bool clip(const std::string& rel, int width, int height, double seconds = 1.0) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string length = std::to_string(seconds);
    // These runs are not logged in ffmpeg.starts, so making clips does not disturb the counts.
    // False means that the clip could not be made.
    return corvale::testing::run_ffmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=10:duration=" + length, "-f",
         "lavfi", "-i", "sine=frequency=440:duration=" + length, "-c:v", "libx264", "-pix_fmt",
         "yuv420p", "-c:a", "aac", "-shortest", path(rel)});
  }

  PlaybackPreparation services() {
    // Built anew for each call, so a change to times or permit takes effect on the next prepare
    // and not on one already running.
    PlaybackPreparation s(f.state.storage, f.state, registry, focus);
    s.permit = permit;
    s.times = times;
    return s;
  }
  Result<records::PlaybackAsset, PlaybackError> prepare(int64_t media_id, bool compatible) {
    return commands::testing::await_value(prepare_playback(services(), media_id, compatible));
  }
  std::string error_of(int64_t media_id, bool compatible) {
    auto r = prepare(media_id, compatible);
    return r ? "asset " + r->url : to_string(r.error());
  }
  // The path the token is registered under.
  fs::path served_path(const std::string& token) {
    // An unknown token gives an empty path. The lock is held while the entry is read, since a call
    // on another thread may be registering.
    auto guard = registry->entries.lock();
    auto it = guard->find(token);
    return it == guard->end() ? fs::path() : it->second.path;
  }
  std::vector<std::string> cached() {
    // The conversion folder may not exist yet, which counts as empty.
    return fs::exists(folder) ? corvale::testing::names_in(folder.string())
                              : std::vector<std::string>{};
  }
  void settle() {
    // Ends after 20000 waits of 1 ms even if a task is still running, and does not fail the test.
    for (int i = 0; i < 20000 && focus->tasks_ended.load() != focus->tasks_started.load(); ++i)
      std::this_thread::sleep_for(1ms);
  }
};

// "codec,width,height" of each stream of `file`, as ffprobe reports them.
std::vector<std::string> streams(const std::string& file) {
  tools::RunSpec spec;
  spec.program = FFPROBE_EXE;
  spec.args = {"-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0",
               file};
  spec.times.deadline = std::chrono::seconds(60);
  auto run = tools::run_to_end(spec);
  // Matches no expected list, so a failed probe shows up in the comparison with its reason.
  if (!run.ok()) return {"ffprobe failed"};
  std::vector<std::string> out;
  // A row may end in commas for fields the stream lacks, such as width and height for audio; they
  // are cut so that it reads just "aac".
  for (auto line : corvale::testing::lines_of(run->out)) {
    while (!line.empty() && line.back() == ',') line.pop_back();
    out.push_back(line);
  }
  return out;
}

TEST(PreparePlayback, ConvertsOnlyVideosThatAskForItOrAreMatroska) {
  REQUIRE_FFMPEG();
  PrepareFixture x;
  ASSERT_TRUE(x.clip("v.mp4", 320, 240));
  // Tries two things at once: a name that looks like an option and an extension in capitals.
  ASSERT_TRUE(x.clip("-x.MKV", 320, 240));
  corvale::testing::write_file(x.path("a.mp3"), "ID3 audio");
  corvale::testing::write_file(x.path("c.jpg"), "jpeg");
  x.item(1, "video", "v.mp4");
  x.item(2, "video", "-x.MKV");
  x.item(3, "audio", "a.mp3");
  x.item(4, "image", "c.jpg");

  // Directly registered: the file itself, its playback MIME, no note.
  for (bool compatible : {false, true}) {
    auto image = x.prepare(4, compatible);
    ASSERT_TRUE(image.ok()) << to_string(image.error());
    EXPECT_EQ(image->mime, "image/jpeg");
    EXPECT_EQ(image->playback_note, std::nullopt);
    EXPECT_EQ(x.served_path(image->token), fs::path(x.path("c.jpg")));
    EXPECT_EQ(x.focus->last_focus_media.load(), 0);  // images never take the focus

    auto audio = x.prepare(3, compatible);
    ASSERT_TRUE(audio.ok()) << to_string(audio.error());
    EXPECT_EQ(audio->mime, "audio/mpeg");
    EXPECT_EQ(audio->kind, "audio");
    EXPECT_EQ(x.served_path(audio->token), fs::path(x.path("a.mp3")));
    // Reads the value and sets it back to 0, so the second round cannot pass on what the first one
    // left and the image check there starts from 0.
    EXPECT_EQ(x.focus->last_focus_media.exchange(0), 3);
  }
  auto direct = x.prepare(1, false);
  ASSERT_TRUE(direct.ok()) << to_string(direct.error());
  EXPECT_EQ(direct->mime, "video/mp4");
  EXPECT_EQ(direct->playback_note, std::nullopt);
  EXPECT_EQ(x.served_path(direct->token), fs::path(x.path("v.mp4")));
  EXPECT_EQ(x.ffmpeg_starts(), 0u);
  EXPECT_TRUE(x.cached().empty());

  // Converted: an MP4 in the conversion folder named after the file's record.
  auto converted = x.prepare(1, true);
  ASSERT_TRUE(converted.ok()) << to_string(converted.error());
  EXPECT_EQ(converted->mime, "video/mp4");
  EXPECT_EQ(converted->kind, "video");
  EXPECT_EQ(converted->playback_note, std::optional<std::string>("playback_compatible"));
  // The name is file id, revision, size and time, joined by dashes: id 5 at revision 1 with 2048
  // bytes and time 77 would give "5-1-2048-77.mp4". A change in any of them leads to another
  // output.
  const std::string name =
      std::to_string(query_int(x.f.storage, "SELECT id FROM file_entry WHERE media_id=1")) + "-1-" +
      std::to_string(query_int(x.f.storage, "SELECT byte_size FROM file_entry WHERE media_id=1")) +
      "-" + std::to_string(query_int(x.f.storage, "SELECT mtime_ns FROM file_entry WHERE media_id=1")) +
      ".mp4";
  EXPECT_EQ(x.served_path(converted->token), x.folder / name);
  EXPECT_EQ(x.focus->last_focus_media.exchange(0), 1);

  // A Matroska file is converted without being asked; its name starting
  // with "-" is never read as an option.
  auto mkv = x.prepare(2, false);
  ASSERT_TRUE(mkv.ok()) << to_string(mkv.error());
  EXPECT_EQ(mkv->playback_note, std::optional<std::string>("playback_compatible"));
  // The picture keeps its size, and the video stream comes before the audio stream.
  EXPECT_EQ(streams(x.served_path(mkv->token)), (std::vector<std::string>{"h264,320,240", "aac"}));
  // One start for item 1 and one for item 2; the direct calls added none.
  EXPECT_EQ(x.ffmpeg_starts(), 2u);
  EXPECT_EQ(x.cached().size(), 2u);
  EXPECT_EQ(x.permit->available(), 1u);
}

TEST(PreparePlayback, PicturesAreScaledDownToFitButNeverUp) {
  REQUIRE_FFMPEG();
  PrepareFixture x;
  ASSERT_TRUE(x.clip("big.mp4", 1920, 1080));
  ASSERT_TRUE(x.clip("small.mp4", 640, 360));
  x.item(1, "video", "big.mp4");
  x.item(2, "video", "small.mp4");
  auto big = x.prepare(1, true);
  ASSERT_TRUE(big.ok()) << to_string(big.error());
  // Both sides shrink to two thirds, 1920 to 1280 and 1080 to 720, so the shape of the picture is
  // kept.
  EXPECT_EQ(streams(x.served_path(big->token)), (std::vector<std::string>{"h264,1280,720", "aac"}));
  auto small = x.prepare(2, true);
  ASSERT_TRUE(small.ok()) << to_string(small.error());
  // Already smaller than that, so it is converted at its own size.
  EXPECT_EQ(streams(x.served_path(small->token)), (std::vector<std::string>{"h264,640,360", "aac"}));
}

TEST(PreparePlayback, AnOutputIsReusedForItsRevisionOnly) {
  REQUIRE_FFMPEG();
  PrepareFixture x;
  ASSERT_TRUE(x.clip("v.mp4", 320, 240));
  x.item(1, "video", "v.mp4");

  // Two calls at once: one conversion, two tokens for the one output.
  auto one = std::async(std::launch::async, [&] { return x.prepare(1, true); });
  auto two = std::async(std::launch::async, [&] { return x.prepare(1, true); });
  auto a = one.get();
  auto b = two.get();
  ASSERT_TRUE(a.ok() && b.ok());
  // Each call registers an asset of its own, so releasing one token leaves the other usable.
  EXPECT_NE(a->token, b->token);
  const fs::path first = x.served_path(a->token);
  EXPECT_EQ(x.served_path(b->token), first);
  EXPECT_EQ(x.ffmpeg_starts(), 1u);

  auto again = x.prepare(1, true);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(x.served_path(again->token), first);
  EXPECT_EQ(x.ffmpeg_starts(), 1u);

  // A cached output is not handed out while its source is away.
  fs::rename(x.path("v.mp4"), x.path("away.mp4"));
  EXPECT_EQ(x.error_of(1, true), "FILE_OFFLINE");
  EXPECT_EQ(x.ffmpeg_starts(), 1u);

  // The file replaced and rescanned: a new output beside the old one.
  ASSERT_TRUE(x.clip("v.mp4", 320, 240, 2.0));
  // Moves the row from revision 1 to 2 and records the new clip's size and time; with the old
  // values the source check would refuse the file.
  x.restamp(query_int(x.f.storage, "SELECT id FROM file_entry WHERE media_id=1"), "v.mp4", true);
  auto renewed = x.prepare(1, true);
  ASSERT_TRUE(renewed.ok()) << to_string(renewed.error());
  EXPECT_NE(x.served_path(renewed->token), first);
  EXPECT_EQ(x.ffmpeg_starts(), 2u);
  const auto names = x.cached();
  ASSERT_EQ(names.size(), 2u);
  // The tokens handed out before still point at this output, so the new one must not replace it.
  EXPECT_TRUE(fs::is_regular_file(first));
  // Position 0 means that the name begins with the file id followed by revision 2.
  EXPECT_EQ(x.served_path(renewed->token).filename().string().find(
                std::to_string(query_int(x.f.storage, "SELECT id FROM file_entry")) + "-2-"),
            0u);
}

TEST(PreparePlayback, DurationsMayDifferByOneSecondAtMost) {
  PrepareFixture x;
  corvale::testing::write_file(x.path("v.mp4"), "video");
  x.item(1, "video", "v.mp4");
  // With no real output, the answers of "framewell" alone decide whether it is accepted.
  x.ffmpeg("exit 0");  // leaves the temporary output empty
  const struct {
    uint64_t source_ms, output_ms;
    // Against a source of 60000 ms, an output of 59000 or 61000 is off by 1000 and accepted; 58999
    // and 61001 are off by 1001 and refused. Both directions are tried because the values are
    // unsigned and a plain subtraction would wrap.
    const char* want;
  } cases[] = {{60000, 59000, "ok"},
               {60000, 58999, "video_incomplete"},
               {60000, 61000, "ok"},
               {60000, 61001, "video_incomplete"}};
  for (const auto& c : cases) {
    // Without this the output accepted in an earlier round would be reused, and the new durations
    // would not be asked for.
    fs::remove_all(x.folder);
    x.durations(c.source_ms, c.output_ms);
    auto r = x.prepare(1, true);
    EXPECT_EQ(r ? std::string("ok") : to_string(r.error()), c.want) << c.output_ms;
    // Nothing but an accepted output stays.
    EXPECT_EQ(x.cached().size(), r ? 1u : 0u) << c.output_ms;
  }
}

TEST(PreparePlayback, FailedConversionsLeaveNoTemporaryFile) {
  PrepareFixture x;
  corvale::testing::write_file(x.path("v.mp4"), "video");
  x.item(1, "video", "v.mp4");
  x.durations(1000, 1000);

  x.ffmpeg("exit 1");
  EXPECT_EQ(x.error_of(1, true), "video_convert_failed");
  EXPECT_TRUE(x.cached().empty());

  // The source changes while the converter runs (its path is argument 8).
  x.ffmpeg("src=\"${8#file:}\"\ntouch -m -d @1000000000 \"$src\"\nexit 0");
  EXPECT_EQ(x.error_of(1, true), "video_changed");
  EXPECT_TRUE(x.cached().empty());

  fs::remove(x.native / "ffmpeg");
  // The script above moved the source's time, so the row is brought up to date; otherwise the call
  // would end at the source check and not at the missing tool.
  x.restamp(query_int(x.f.storage, "SELECT id FROM file_entry"), "v.mp4", false);
  EXPECT_EQ(x.error_of(1, true),
            R"(WORKER_FAILED {"detail":"worker protocol: video_tool_missing"})");
  EXPECT_TRUE(x.cached().empty());
  // Each of the three failures gave its permit back.
  EXPECT_EQ(x.permit->available(), 1u);

  // A closed permit cannot be had.
  x.permit->close();
  // The converter is still missing here, so this text shows that the permit is asked for before
  // the tool is needed.
  EXPECT_EQ(x.error_of(1, true), "video_prepare_start");
}

TEST(PreparePlayback, ARealSourceTouchedDuringTheConversionGivesNoOutput) {
  REQUIRE_FFMPEG();
  PrepareFixture x;
  ASSERT_TRUE(x.clip("v.mp4", 320, 240));
  x.item(1, "video", "v.mp4");
  // No exec this time: the shell has to outlive ffmpeg to touch the source afterwards. The output
  // is complete by then and is still thrown away, since it may not match the file as it now
  // stands.
  x.ffmpeg(std::string("'") + FFMPEG_EXE +
           "' \"$@\" || exit 1\ntouch -m -d @1000000000 \"${8#file:}\"");
  EXPECT_EQ(x.error_of(1, true), "video_changed");
  EXPECT_TRUE(x.cached().empty());
}

TEST(PreparePlayback, AConverterPastItsDeadlineIsKilled) {
  PrepareFixture x;
  corvale::testing::write_file(x.path("v.mp4"), "video");
  x.item(1, "video", "v.mp4");
  // exec lets sleep take over the logged process id, so the check below looks at the process that
  // hangs.
  x.ffmpeg("exec sleep 600");
  auto clock = std::make_shared<ManualClock>();
  // Set before the call starts, because services() copies the times when prepare() runs. The
  // deadline follows this clock, so the test does not wait it out in real time.
  x.times.clock = clock;
  x.times.poll = 5ms;
  auto result = std::async(std::launch::async, [&] { return x.prepare(1, true); });
  while (x.ffmpeg_starts() == 0) std::this_thread::sleep_for(5ms);
  // The first and only start so far, logged by the script as its process id.
  const pid_t pid = std::stoi(x.start_lines().front());
  // The converter may read the clock for its deadline only after its child
  // has started, so the clock moves on until the call gives up.
  while (result.wait_for(5ms) != std::future_status::ready) clock->advance(std::chrono::seconds(1800));
  auto r = result.get();
  EXPECT_EQ(r ? std::string("ok") : to_string(r.error()), "video_prepare_timeout");
  EXPECT_TRUE(corvale::testing::process_ended(pid));
  EXPECT_TRUE(x.cached().empty());
  EXPECT_EQ(x.permit->available(), 1u);
}

TEST(PreparePlayback, AnAbandonedCallKillsTheConverterAndCleansUp) {
  PrepareFixture x;
  corvale::testing::write_file(x.path("v.mp4"), "video");
  x.item(1, "video", "v.mp4");
  // A shell with a child of its own: the whole group must go.
  const std::string sleeper = x.native / "sleeper";
  // "$!" is the id of the background sleep, written to a file so the test can look for it later.
  // `wait` keeps the shell alive as its parent.
  x.ffmpeg("sleep 600 &\necho $! > '" + sleeper + "'\nwait");
  {
    asio::io_context context;
    // The services are passed as a parameter, which is kept in the coroutine's frame. A capture
    // would live in the lambda object, which is gone once this statement ends.
    asio::co_spawn(
        context,
        [](PlaybackPreparation services) -> asio::awaitable<void> {
          auto call = prepare_playback(std::move(services), 1, true);
          co_await std::move(call);
        }(x.services()),
        asio::detached);
    std::thread runner([&] { context.run(); });
    while (corvale::testing::read_file(sleeper).empty()) std::this_thread::sleep_for(5ms);
    // Read while the converter hangs, so the permit is out; the last check shows that destroying
    // the call returns it.
    EXPECT_EQ(x.permit->available(), 0u);
    EXPECT_EQ(x.cached().size(), 1u);  // the temporary output
    // Stopping leaves the call suspended and does not finish it. The thread is joined before the
    // context goes, so no handler is running while the frames are destroyed, and their destruction
    // is what ends the processes.
    context.stop();
    runner.join();
  }  // the context and the call's frames go here
  const pid_t pid = std::stoi(x.start_lines().front());
  EXPECT_TRUE(corvale::testing::process_ended(pid));
  EXPECT_TRUE(corvale::testing::process_ended(std::stoi(corvale::testing::read_file(sleeper))));
  EXPECT_TRUE(x.cached().empty());
  EXPECT_EQ(x.permit->available(), 1u);
}

TEST(PreparePlayback, AFullCacheOfServedOutputsRefusesANewConversion) {
  PrepareFixture x;
  corvale::testing::write_file(x.path("v.mp4"), "video");
  x.item(1, "video", "v.mp4");
  fs::create_directories(x.folder);
  const fs::path served = x.folder / "9-1-1-1.mp4";
  // One byte over the cap, so this file alone fills the cache. Its name has the form of a
  // converted output.
  test::make_file(served.string(), kConversionCacheCap + 1, true);
  auto stamp = scan::stat_file_stamp(served.string());
  // Registering the file marks it as being served, so it may not be removed to make room.
  ASSERT_TRUE(register_asset(*x.registry, 9, served, *stamp, "video/mp4", "video").ok());
  EXPECT_EQ(x.error_of(1, true), "video_temp_space");
  // Refused before the converter was started, and the served file is left in place.
  EXPECT_EQ(x.ffmpeg_starts(), 0u);
  EXPECT_EQ(x.cached(), std::vector<std::string>{"9-1-1-1.mp4"});
}

TEST(PreparePlayback, AnswersThroughTheDispatcher) {
  REQUIRE_FFMPEG();
  PrepareFixture x;
  ASSERT_TRUE(x.clip("v.mp4", 320, 240));
  x.item(1, "video", "v.mp4");
  auto objects = std::make_shared<ManagedObjects>();
  manage_desktop_state(*objects, std::make_shared<DesktopState>(x.f.state));
  // The command gets the fixture's registry and focus but not its permit or times; the tools still
  // come from the native folder named in the environment.
  objects->manage(x.registry);
  objects->manage(x.focus);
  const auto& registry = commands::testing::family_registry<register_playback_commands>();
  auto call = [&](const std::string& args) {
    return commands::testing::call_command(registry, objects, "prepare_playback",
                                           json::parse(args).value());
  };
  const std::string direct = call(R"({"mediaId":1,"compatible":false})");
  // The token in the middle of the URL differs on each call, so only the two ends of the answer
  // are compared.
  EXPECT_TRUE(direct.starts_with("ok {\"url\":\"http://127.0.0.1:1/")) << direct;
  // Without a note the key is left out altogether and not sent as null.
  EXPECT_TRUE(direct.ends_with(R"(","mime":"video/mp4","kind":"video"})")) << direct;
  const std::string converted = call(R"({"mediaId":1,"compatible":true})");
  EXPECT_TRUE(converted.ends_with(
      R"(","mime":"video/mp4","kind":"video","playback_note":"playback_compatible"})"))
      << converted;
  EXPECT_EQ(call(R"({"mediaId":2,"compatible":true})"), "err MEDIA_MISSING");
  // "compatible" has no default: leaving it out is an error, not a request for the direct file.
  EXPECT_TRUE(call(R"({"mediaId":1})").starts_with("err "));
}

}  // namespace
}  // namespace corvale::commands::playback
