#include "audio/decoder_fallback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "audio/stale_copies.h"
#include "audio_fixtures.h"
#include "base/user_temp_dir.h"
#include "support/files.h"
#include "support/process_end.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/native_tools.h"

namespace corvale::audio {
namespace {

using corvale::testing::present;
using corvale::testing::read_file;
using corvale::testing::ScopedEnv;
using corvale::testing::TempDir;
using corvale::testing::write_file;
using corvale::testing::write_script;

// A private temporary folder and native folder for one test; "ffmpeg" there
// is whatever the test puts.
class Fallback : public ::testing::Test {
 protected:
  TempDir tmp, native, media;
  ScopedEnv tmp_env{"TMPDIR", tmp.path()};
  ScopedEnv native_env{tools::kNativeDirVariable, native.path()};

  // The real ffmpeg behind a wrapper that records its arguments.
  void real_ffmpeg() {
    write_script(native / "ffmpeg", "printf '%s\\n' \"$@\" > '" + native / "args" + "'\nexec '" +
                                        std::string(FFMPEG_EXE) + "' \"$@\"\n");
  }
  void stand_in(const std::string& body) {
    write_script(native / "ffmpeg", "printf '%s\\n' \"$@\" > '" + native / "args" + "'\n" + body);
  }
  bool started() const { return present(native / "args"); }
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    const std::string text = read_file(native / "args");
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      out.push_back(text.substr(start, nl - start));
    }
    return out;
  }
  // The copies now in the per-user folder.
  std::vector<std::string> copies() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(user_temp_dir_path(), ec)) {
      out.push_back(e.path().filename().string());
    }
    return out;
  }
  // Two seconds of a tone in a format the built-in decoders refuse.
  std::string undecodable(const std::string& name, const std::vector<std::string>& codec) {
    const std::string path = media / name;
    std::vector<std::string> a = {
        "-nostdin", "-v",    "error", "-y",
        "-f",       "lavfi", "-i",    "sine=frequency=440:duration=2:sample_rate=48000"};
    a.insert(a.end(), codec.begin(), codec.end());
    a.push_back(path);
    testing::run_tool(FFMPEG_EXE, a);
    return path;
  }
  std::string opus() { return undecodable("tone.webm", {"-c:a", "libopus"}); }
};

TEST_F(Fallback, AFileThatCannotBeOpenedIsAnIoErrorWithoutConversion) {
  stand_in("exit 0\n");
  std::filesystem::create_symlink(media / "gone.mp3", media / "dangling.mp3");
  for (const std::string& path : {media / "missing.mp3", media / "dangling.mp3"}) {
    auto r = open_audio_with_fallback(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().kind, AudioErrorKind::Io) << path;
  }
  if (::geteuid() != 0) {
    const std::string locked = opus();
    ::chmod(locked.c_str(), 0);
    auto r = open_audio_with_fallback(locked);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, AudioErrorKind::Io);
  }
  EXPECT_FALSE(started());
}

TEST_F(Fallback, RealFfmpegConvertsWhatTheDecodersRefuse) {
  real_ffmpeg();
  for (const std::string& path : {opus(), undecodable("tone.wma", {"-c:a", "wmav2"}),
                                  undecodable("-x name:.webm", {"-c:a", "libopus"})}) {
    ASSERT_FALSE(open_audio_stream(path).ok()) << path;
    std::string copy;
    {
      auto stream = open_audio_with_fallback(path);
      ASSERT_TRUE(stream.ok()) << path << ": " << to_string(stream.error());
      EXPECT_FALSE(stream->has_converter());
      copy = stream->temp_file().path();
      EXPECT_EQ(std::filesystem::path(copy).parent_path(), user_temp_dir_path());
      const std::string name = std::filesystem::path(copy).filename();
      EXPECT_EQ(name.size(), kCopyPrefix.size() + 6 + kCopySuffix.size()) << name;
      EXPECT_TRUE(name.starts_with(kCopyPrefix) && name.ends_with(kCopySuffix)) << name;
      EXPECT_TRUE(present(copy));
      const auto decoded = testing::read_all(*stream);
      // Two seconds at 16 kHz, give or take the encoder's priming and padding.
      EXPECT_NEAR(static_cast<double>(decoded.samples.size()), 32000.0, 2500.0) << path;
    }
    EXPECT_FALSE(present(copy)) << path;
    EXPECT_EQ(
        args(),
        (std::vector<std::string>{
            "-nostdin", "-v",    "error", "-y",       "-threads", "2",   "-i",    "file:" + path,
            "-map",     "0:a:0", "-vn",   "-ac",      "1",        "-ar", "16000", "-c:a",
            "aac",      "-b:a",  "64k",   "-threads", "2",        "-f",  "mp4",   "file:" + copy}));
  }
}

TEST_F(Fallback, FailedConversionsGiveTheFirstErrorAndLeaveNoCopy) {
  const std::string path = opus();
  const AudioError first = open_audio_stream(path).error();
  // No ffmpeg at all.
  auto none = open_audio_with_fallback(path);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), first);

  struct Case {
    const char* name;
    const char* body;
    bool first_error;
  };
  const Case cases[] = {
      {"writes nothing", "exit 0\n", true},
      {"fails", "exit 1\n", true},
      {"killed", "kill -9 $$\n", true},
      {"writes garbage", "for a; do last=$a; done\nprintf 'not audio at all' > \"${last#file:}\"\n",
       false},
  };
  for (const Case& c : cases) {
    stand_in(c.body);
    auto r = open_audio_with_fallback(path);
    ASSERT_FALSE(r.ok()) << c.name;
    if (c.first_error) {
      EXPECT_EQ(r.error(), first) << c.name;
    } else {
      EXPECT_EQ(r.error().kind, AudioErrorKind::Decode) << c.name;
      EXPECT_NE(r.error(), first) << c.name;
    }
    EXPECT_TRUE(started()) << c.name;
    EXPECT_EQ(copies(), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(Fallback, AConversionPastItsDeadlineIsKilledWithItsChildren) {
  const std::string path = opus();
  const AudioError first = open_audio_stream(path).error();
  const std::string pids = native / "pids";
  stand_in("sleep 1000 & echo $$ $! > '" + pids + "'\nwait\n");
  auto clock = std::make_shared<ManualClock>();
  tools::RunTimes times = conversion_times();
  times.clock = clock;
  times.sleep = [&](std::chrono::milliseconds poll) {
    for (int i = 0; i < 1000 && read_file(pids).find('\n') == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    clock->advance(poll);
  };
  auto r = open_audio_with_fallback(path, times);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), first);
  EXPECT_EQ(copies(), std::vector<std::string>{});
  pid_t tool = 0, child = 0;
  ASSERT_EQ(std::sscanf(read_file(pids).c_str(), "%d %d", &tool, &child), 2);
  EXPECT_TRUE(corvale::testing::process_ended(tool));
  EXPECT_TRUE(corvale::testing::process_ended(child));
}

TEST_F(Fallback, ConversionsAtOnceGetTheirOwnCopies) {
  real_ffmpeg();
  const std::string path = opus();
  std::optional<Result<AudioStream, AudioError>> a, b;
  std::thread t1([&] { a.emplace(open_audio_with_fallback(path)); });
  std::thread t2([&] { b.emplace(open_audio_with_fallback(path)); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a->ok() && b->ok());
  EXPECT_NE((*a)->temp_file().path(), (*b)->temp_file().path());
  EXPECT_EQ(copies().size(), 2u);
}

TEST_F(Fallback, SweepDeletesOnlyOldRegularCopies) {
  const std::string dir = user_temp_dir().value();
  const auto set_age = [](const std::string& path, int64_t age_s, int64_t now_s) {
    const timespec times[2] = {{now_s - age_s, 0}, {now_s - age_s, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  ManualClock clock(1'800'000'000'000);
  const int64_t now_s = clock.now_ms() / 1000;
  write_file(dir + "/quillory-audio-abc123.m4a", "x");  // two hours: deleted
  set_age(dir + "/quillory-audio-abc123.m4a", 7200, now_s);
  write_file(dir + "/quillory-audio-hour00.m4a", "x");  // exactly one hour: deleted
  set_age(dir + "/quillory-audio-hour00.m4a", 3600, now_s);
  write_file(dir + "/quillory-audio-young1.m4a", "x");  // 30 minutes: stays
  set_age(dir + "/quillory-audio-young1.m4a", 1800, now_s);
  write_file(dir + "/quillory-audio-future.m4a", "x");  // in the future: stays
  set_age(dir + "/quillory-audio-future.m4a", -60, now_s);
  write_file(dir + "/quillory-audio-abc123.mp4", "x");  // other ending: stays
  set_age(dir + "/quillory-audio-abc123.mp4", 7200, now_s);
  std::filesystem::create_directory(dir + "/quillory-audio-folder.m4a");
  set_age(dir + "/quillory-audio-folder.m4a", 7200, now_s);
  write_file(media / "target.m4a", "keep");
  set_age(media / "target.m4a", 7200, now_s);
  std::filesystem::create_symlink(media / "target.m4a", dir + "/quillory-audio-link00.m4a");
  set_age(dir + "/quillory-audio-link00.m4a", 7200, now_s);

  EXPECT_EQ(sweep_stale_audio_files(clock), 2u);
  for (const char* gone : {"quillory-audio-abc123.m4a", "quillory-audio-hour00.m4a"}) {
    EXPECT_FALSE(present(dir + "/" + gone)) << gone;
  }
  for (const char* kept :
       {"quillory-audio-young1.m4a", "quillory-audio-future.m4a", "quillory-audio-abc123.mp4",
        "quillory-audio-folder.m4a", "quillory-audio-link00.m4a"}) {
    EXPECT_TRUE(present(dir + "/" + kept)) << kept;
  }
  EXPECT_EQ(read_file(media / "target.m4a"), "keep");
  EXPECT_EQ(sweep_stale_audio_files(clock), 0u);

  ScopedEnv elsewhere("TMPDIR", media / "no-such-folder");
  EXPECT_EQ(sweep_stale_audio_files(clock), 0u);
}

}  // namespace
}  // namespace corvale::audio
