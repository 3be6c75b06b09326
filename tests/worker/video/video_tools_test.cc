/*
 * Checks path matching, number texts, duration probing and frame extraction, mostly against shell
 * scripts that stand in for the real programs. StandIns puts those scripts in a temporary folder
 * and points the native tools variable at it; a test installs tools, makes a call, then reads back
 * the arguments that were recorded. Duration and frame requests try framewell first and turn to
 * ffprobe and ffmpeg when it is absent or fails. The last test runs the real programs on a
 * generated clip, with and without the helper.
 */
#include "worker/video/video_tools.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "support/files.h"
#include "support/media_clips.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/native_tools.h"

namespace corvale::worker {
namespace {

using testing::TempDir;

// Takes the error itself, so the result it comes from must have failed. Other kinds of error are
// put in angle brackets and cannot match a protocol text.
std::string protocol_text(const WorkerError& e) {
  const auto* p = std::get_if<worker_error::Protocol>(&e);
  return p ? p->text : "<" + to_string(e) + ">";
}

// A native folder of stand-in tools. Each records its arguments, one a
// line, in <name>.args, and prints `output` with exit code `code`.
class StandIns {
 public:
  StandIns() : env_(tools::kNativeDirVariable, dir_.path()) {}

  // The output is kept in a file and printed with cat, so it needs no shell quoting. Calling this
  // again for the same name replaces the script but leaves the old .args file until the tool next
  // runs.
  void tool(const std::string& name, const std::string& output, int code = 0) {
    testing::write_file(dir_ / (name + ".out"), output);
    testing::write_script(dir_ / name, "printf '%s\\n' \"$@\" > '" + dir_ / (name + ".args") +
                                           "'\ncat '" + dir_ / (name + ".out") + "'\nexit " +
                                           std::to_string(code) + "\n");
  }
  // The recorded arguments; empty when the tool never ran.
  std::vector<std::string> args(const std::string& name) const {
    std::vector<std::string> out;
    const std::string text = testing::read_file(dir_ / (name + ".args"));
    size_t start = 0;
    // Each argument ends with a newline, so an argument that contained one would come back as two
    // entries.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      out.push_back(text.substr(start, nl - start));
    }
    return out;
  }
  // Stays true after one run until the test removes the .args file.
  bool ran(const std::string& name) const { return testing::present(dir_ / (name + ".args")); }
  const TempDir& dir() const { return dir_; }

 private:
  // Must be declared before env_, which takes its path in the constructor and is destroyed first.
  TempDir dir_;
  testing::ScopedEnv env_;
};

TEST(VideoTools, VideoPathsAreTheFourExtensionsInAnyAsciiCase) {
  // The last extension decides, as in "f.tar.mp4", and a trailing slash is ignored.
  for (const char* yes : {"a.MKV", "/x/b.WebM", "c.mp4", "d.MoV", "/x/e.mkv/", "f.tar.mp4"}) {
    EXPECT_TRUE(is_video_path(yes)) << yes;
  }
  // A name that is nothing but a dot and letters, such as ".mp4", has no extension. Stray or
  // multi-byte characters beside the letters make a different extension and are not skipped.
  for (const char* no : {"movie.mp4.part", ".mp4", "/x/.mp4", "clip.", "clip", "", "/", "..",
                         "/x/..", "a.mp3", "a.mp4\xff", "a.\xcd\x90mp4"}) {
    EXPECT_FALSE(is_video_path(no)) << no;
  }
}

TEST(VideoTools, NumberTextsAreShortestAndNeverExponents) {
  // The float form gives the shortest digits that identify the float, so 0.1f is "0.1"; widened to
  // double first, the same value needs "0.10000000149011612".
  EXPECT_EQ(plain_number_text(0.1f), "0.1");
  EXPECT_EQ(plain_number_text(0.5f), "0.5");
  EXPECT_EQ(plain_number_text(1.0f), "1");
  EXPECT_EQ(plain_number_text(0.9f), "0.9");
  EXPECT_EQ(plain_number_text(1e-7f), "0.0000001");
  EXPECT_EQ(plain_number_text(30.0), "30");
  EXPECT_EQ(plain_number_text(0.0), "0");
  EXPECT_EQ(plain_number_text(double(0.1f)), "0.10000000149011612");
  EXPECT_EQ(plain_number_text(1e21), "1000000000000000000000");
}

TEST(VideoTools, HelperPathArgumentIsBase64OfThePathBlob) {
  // The blob holds the path as UTF-16 in little-endian order: "/a" is the bytes 2F 00 61 00, which
  // encode to "LwBhAA==".
  EXPECT_EQ(helper_path_argument("/a"), "LwBhAA==");
  // A byte that is not UTF-8 travels as the lone surrogate U+DCFF.
  EXPECT_EQ(base64_decode(helper_path_argument("/\xff")), std::string("/\0\xff\xdc", 4));
}

TEST(VideoTools, HelperRunsNeedTheHelper) {
  // The folder starts empty, so the first call finds no helper.
  StandIns tools;
  auto r = video_helper_frame("/v/a.mp4", 0.5f, 768);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(protocol_text(r.error()), "video_helper_missing");

  tools.tool("framewell", "JPEG");
  EXPECT_EQ(video_helper_frame("/v/a.mp4", 0.1f, 768).value(), "JPEG");
  EXPECT_EQ(tools.args("framewell"),
            (std::vector<std::string>{"frame", helper_path_argument("/v/a.mp4"), "0.1", "768"}));
  // The same output with exit code 1 is discarded, and the call reports the failure.
  tools.tool("framewell", "JPEG", 1);
  EXPECT_EQ(protocol_text(video_helper_frame("/v/a.mp4", 0.1f, 768).error()), "video_unreadable");
}

TEST(VideoTools, DurationFromTheHelperElseFromFfprobe) {
  struct Case {
    const char* name;
    std::optional<std::string> helper;  // its output (exit 0); nullopt: absent
    // Raw JSON text, quotes included, so a case can also supply a bare number. Empty means that
    // ffprobe must not run at all.
    std::string ffprobe;                // its duration member
    std::optional<uint64_t> want;
    const char* error;  // protocol text, or "json" for the JSON form
  };
  // A helper answer that is valid JSON but lacks a whole, non-negative duration_ms falls through
  // to ffprobe, while one that is not JSON ends the probe with an error. ffprobe's seconds become
  // rounded milliseconds: "12.3456" is 12345.6 and gives 12346, and "0.0005" is 0.5 and gives 1.
  // Zero is accepted from the helper but not from ffprobe, and a value too large for the result is
  // held at UINT64_MAX.
  const std::vector<Case> cases = {
      {"helper zero", R"({"duration_ms":0})", "", 0, nullptr},
      {"helper large", R"({"duration_ms":18446744073709551615})", "", UINT64_MAX, nullptr},
      {"helper negative", R"({"duration_ms":-5})", R"("12.3456")", 12346, nullptr},
      {"helper fraction", R"({"duration_ms":12.5})", R"("12.3456")", 12346, nullptr},
      {"helper no member", R"({"duration":5})", R"("12.3456")", 12346, nullptr},
      {"helper array", R"([1])", R"("12.3456")", 12346, nullptr},
      {"helper not json", "JPEG", "", std::nullopt, "json"},
      {"helper absent", std::nullopt, R"("0.0005")", 1, nullptr},
      {"ffprobe zero", std::nullopt, R"("0.000000")", std::nullopt, "invalid video duration"},
      {"ffprobe n/a", std::nullopt, R"("N/A")", std::nullopt, "invalid video duration"},
      {"ffprobe number", std::nullopt, "12.5", std::nullopt, "invalid video duration"},
      {"ffprobe negative", std::nullopt, R"("-3")", std::nullopt, "invalid video duration"},
      {"ffprobe infinite", std::nullopt, R"("inf")", std::nullopt, "invalid video duration"},
      {"ffprobe trailing", std::nullopt, R"("12s")", std::nullopt, "invalid video duration"},
      {"ffprobe half", std::nullopt, R"("0.0015")", 2, nullptr},
      {"ffprobe huge", std::nullopt, R"("1e300")", UINT64_MAX, nullptr},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps the record of an earlier ffprobe run from counting in this
    // one.
    StandIns tools;
    if (c.helper) tools.tool("framewell", *c.helper);
    // Installed even where it must not run, so that ran() below shows it was passed over and not
    // merely missing.
    tools.tool("ffprobe", R"({"programs":[],"format":{"duration":)" + c.ffprobe + "}}\n");
    auto r = probe_video_duration("/v/a b.mp4");
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << to_string(r.error());
      EXPECT_EQ(*r, *c.want) << c.name;
    } else if (std::string(c.error) == "json") {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_TRUE(std::holds_alternative<worker_error::Json>(r.error())) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(protocol_text(r.error()), c.error) << c.name;
    }
    EXPECT_EQ(tools.ran("ffprobe"), c.ffprobe != "") << c.name;
  }
}

TEST(VideoTools, FfprobeGetsTheFileUrlOfTheAbsolutePath) {
  StandIns tools;
  tools.tool("ffprobe", R"({"format":{"duration":"1.5"}})");
  // The "file:" prefix keeps a path with a dash or a colon from being read as an option or a
  // protocol. The space and the colon go through unescaped.
  EXPECT_EQ(probe_video_duration("/v/-i x:y.mp4").value(), 1500u);
  EXPECT_EQ(tools.args("ffprobe"),
            (std::vector<std::string>{"-v", "error", "-show_entries", "format=duration", "-of",
                                      "json", "file:/v/-i x:y.mp4"}));
  // A relative path is made absolute against the working folder.
  EXPECT_EQ(probe_video_duration("-rel.mkv").value(), 1500u);
  EXPECT_EQ(tools.args("ffprobe").back(),
            "file:" + (std::filesystem::current_path() / "-rel.mkv").string());

  tools.tool("ffprobe", "not json");
  auto r = probe_video_duration("/v/a.mp4");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(std::holds_alternative<worker_error::Json>(r.error()));
  // With no helper in the folder either, nothing is left that could give a duration.
  std::filesystem::remove(tools.dir() / "ffprobe");
  EXPECT_EQ(protocol_text(probe_video_duration("/v/a.mp4").error()), "video_tool_missing");
}

TEST(VideoTools, FrameFallsBackToTheDurationAndFfmpeg) {
  StandIns tools;
  tools.tool("ffprobe", R"({"format":{"duration":"60.000000"}})");
  tools.tool("ffmpeg", "FFJPEG");
  EXPECT_EQ(extract_video_frame("/v/a.mp4", 0.5f, 768).value(), "FFJPEG");
  // The seek is fraction times duration, 0.5 x 60 = 30 seconds, and stands before "-i" so that
  // ffmpeg seeks in the input before decoding. The scale filter fits the frame inside a 768 x 768
  // box and keeps its proportions.
  EXPECT_EQ(tools.args("ffmpeg"),
            (std::vector<std::string>{"-nostdin", "-v", "error", "-threads", "2", "-ss", "30", "-i",
                                      "file:/v/a.mp4", "-frames:v", "1", "-vf",
                                      "scale=768:768:force_original_aspect_ratio=decrease", "-f",
                                      "image2pipe", "-c:v", "mjpeg", "pipe:1"}));

  // The fraction is widened from its single-precision value.
  ASSERT_TRUE(extract_video_frame("/v/a.mp4", 0.1f, 160).ok());
  // Index 6 is the value after "-ss".
  const std::string seek = tools.args("ffmpeg").at(6);
  double seconds = 0;
  std::from_chars(seek.data(), seek.data() + seek.size(), seconds);
  // The product is about 6.00000009, not 6, and the text must parse back to exactly that double.
  EXPECT_EQ(seconds, 0.10000000149011612 * 60.0) << seek;
  EXPECT_EQ(seek.find('e'), std::string::npos) << seek;

  // A failing helper is passed over the same way; a working one is used.
  tools.tool("framewell", "", 1);
  EXPECT_EQ(extract_video_frame("/v/a.mp4", 0.5f, 768).value(), "FFJPEG");
  tools.tool("framewell", "HELPER");
  // Removes the record of the earlier runs, so that ran() below speaks only for the next call.
  std::filesystem::remove(tools.dir() / "ffmpeg.args");
  EXPECT_EQ(extract_video_frame("/v/a.mp4", 0.5f, 768).value(), "HELPER");
  EXPECT_FALSE(tools.ran("ffmpeg"));

  // Errors of the duration step and of ffmpeg come back unchanged.
  std::filesystem::remove(tools.dir() / "framewell");
  tools.tool("ffmpeg", "partial", 1);
  EXPECT_EQ(protocol_text(extract_video_frame("/v/a.mp4", 0.5f, 768).error()), "video_unreadable");
  // ffmpeg is still set to fail here, so getting the duration text shows that the duration error
  // is returned and not replaced by ffmpeg's.
  tools.tool("ffprobe", R"({"format":{"duration":"N/A"}})");
  EXPECT_EQ(protocol_text(extract_video_frame("/v/a.mp4", 0.5f, 768).error()),
            "invalid video duration");
}

TEST(VideoTools, RealHelperAndFallbackOnAGeneratedClip) {
  TempDir dir;
  const std::string clip = dir / "small clip.mp4";
  ASSERT_TRUE(testing::make_test_video(clip, 100, 50, 1.0));
  const std::string with_helper = dir / "native", without = dir / "bare";
  std::filesystem::create_directories(with_helper);
  std::filesystem::create_directories(without);
  // Each folder holds links to just the tools it should offer, so the one difference between the
  // two is the helper.
  for (const std::string& folder : {with_helper, without}) {
    std::filesystem::create_symlink(FFMPEG_EXE, folder + "/ffmpeg");
    std::filesystem::create_symlink(FFPROBE_EXE, folder + "/ffprobe");
  }
  std::filesystem::create_symlink(FRAMEWELL_EXE, with_helper + "/framewell");

  testing::ScopedEnv env(tools::kNativeDirVariable, with_helper);
  EXPECT_EQ(probe_video_duration(clip).value(), 1000u);
  auto helper = extract_video_frame(clip, 0.5f, 384);
  ASSERT_TRUE(helper.ok()) << to_string(helper.error());
  // The helper does not enlarge: a 100 x 50 frame already fits the 384 box and keeps its size.
  EXPECT_EQ(testing::jpeg_size(*helper), (testing::JpegSize{100, 50}));

  // Overrides the variable while the first setting is still in scope, so from here on the helper
  // cannot be found.
  testing::ScopedEnv bare(tools::kNativeDirVariable, without);
  EXPECT_EQ(probe_video_duration(clip).value(), 1000u);
  auto fallback = extract_video_frame(clip, 0.5f, 384);
  ASSERT_TRUE(fallback.ok()) << to_string(fallback.error());
  // The ffmpeg filter does enlarge: 384 / 100 = 3.84, and 50 x 3.84 = 192. The different size also
  // shows which of the two paths made the frame.
  EXPECT_EQ(testing::jpeg_size(*fallback), (testing::JpegSize{384, 192}));
}

}  // namespace
}  // namespace corvale::worker
