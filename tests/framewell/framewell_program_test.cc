// The framewell program on videos made by ffmpeg at test time.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/base64.h"
#include "jpeg_frame.h"
#include "media_file.h"
#include "scan/path_blob.h"
#include "support/media_clips.h"
#include "support/temp_dir.h"
#include "tools/run.h"

namespace corvale::framewell {
namespace {

using testing::jpeg_size;
using testing::JpegSize;
using testing::make_test_video;

std::string path_arg(const std::string& path) {
  return base64_encode(scan::encode_path_blob(path));
}

// A run that does not complete is recorded as a failure and comes back as a default result, so
// callers can go on to their own checks. EXPECT is used because ASSERT only works in functions
// returning void.
tools::RunResult run_program(std::vector<std::string> args) {
  tools::RunSpec spec;
  spec.program = FRAMEWELL_EXE;
  spec.args = std::move(args);
  spec.times.deadline = std::chrono::minutes(1);
  auto run = tools::run_to_end(spec);
  EXPECT_TRUE(run.ok());
  return run.ok() ? std::move(*run) : tools::RunResult{};
}

// Clips are made once per test process, on first use.
class Clips {
 public:
  // The local static owns both the directory and the map, so clips stay on disk until the process
  // ends. References into a std::map survive later insertions, so a caller may keep one while
  // asking for other clips.
  static const std::string& get(const std::string& name) {
    static Clips clips;
    auto it = clips.made_.find(name);
    if (it == clips.made_.end()) it = clips.made_.emplace(name, clips.make(name)).first;
    return it->second;
  }

 private:
  // An unknown name matches no branch, leaves ok false and fails the expectation. The path is
  // returned and cached even then, so a clip that failed is not tried again and its later users
  // fail in their own checks.
  std::string make(const std::string& name) {
    const std::string path = dir_ / name;
    bool ok = false;
    if (name == "small.mp4") {
      // One second long and 100x50: the tests below rely on both, expecting 1000 ms and a picture
      // that stays 100x50 under a larger edge.
      ok = make_test_video(path, 100, 50, 1.0);
    } else if (name == "cropped.mp4") {
      // 1920x1088 coded, cropped to 1080 lines by the stream's own header.
      ok = make_test_video(
          path, 1920, 1088, 0.2,
          {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bsf:v", "h264_metadata=crop_bottom=8"});
    } else if (name == "portrait.mp4") {
      ok = make_test_video(path, 1080, 1920, 0.2);
    } else if (name == "wide.mkv") {
      ok = make_test_video(path, 8200, 16, 0.2, {"-c:v", "ffv1"});
    } else if (name == "widest.mkv") {
      // Exactly at the width limit, so this clip must be accepted where wide.mkv, eight pixels
      // wider, is refused.
      ok = make_test_video(path, 8192, 16, 0.2, {"-c:v", "ffv1"});
    } else if (name == "program.mpg") {
      ok = make_test_video(path, 160, 90, 2.0, {"-c:v", "mpeg2video", "-f", "mpeg"});
    } else if (name == "odd.mkv") {
      // The video runs 1.3 s and the audio 1.2345 s, so the streams' lengths differ and neither is
      // a whole number of seconds.
      ok = testing::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1.3",
                                "-f", "lavfi", "-i", "sine=duration=1.2345", "-c:v", "libx264",
                                "-c:a", "flac", path});
    }
    EXPECT_TRUE(ok) << "could not make " << name;
    return path;
  }
  testing::TempDir dir_;
  std::map<std::string, std::string> made_;
};

TEST(FramewellProgram, EveryArgumentFaultExitsOneInSilence) {
  const std::string p = path_arg(Clips::get("small.mp4"));
  // The rows fail at different stages: mode or count, path decoding, number ranges, and at last
  // opening a file that does not exist. From outside they must look alike, with exit code 1 and
  // both output streams empty.
  const std::vector<std::vector<std::string>> refused = {
      {p},
      {"frame", p, "0.5", "768", "x"},
      {"frame", p, "0.5", "768", "x", "y"},
      {"info", p, "0.5"},
      {"frame", p, "0.5"},
      {"Info", p},
      {"info", base64_encode("abc")},
      {"info", ""},
      {"info", base64_encode(std::string("/\0\0\0", 4))},
      {"frame", p, "1.0000001", "768"},
      {"frame", p, "-0.1", "768"},
      {"frame", p, "abc", "768"},
      {"frame", p, "0.5", "15"},
      {"frame", p, "0.5", "1025"},
      {"frame", p, "0.5", "-1"},
      {"info", path_arg(Clips::get("small.mp4") + ".missing")},
  };
  for (const auto& args : refused) {
    const tools::RunResult run = run_program(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(run.status, (ExitStatus{.exited = true, .code = 1})) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(run.err, "") << shown;
  }
  // The counterpart to the refusals: both ends of each range are accepted, and trailing text after
  // the fraction is ignored. Fraction 1 must still find a frame in this clip.
  for (const auto& [fraction, edge] : std::vector<std::pair<std::string, std::string>>{
           {"0", "16"}, {"1", "1024"}, {"0.5xyz", "16"}}) {
    const tools::RunResult run = run_program({"frame", p, fraction, edge});
    EXPECT_TRUE(run.status.success()) << fraction << " " << edge;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(jpeg_size(run.out)) << fraction << " " << edge;
  }
}

TEST(FramewellProgram, InfoPrintsTheContainerDurationInWholeMilliseconds) {
  for (const char* name : {"small.mp4", "odd.mkv"}) {
    const std::string& clip = Clips::get(name);
    tools::RunSpec probe;
    probe.program = "ffprobe";
    probe.args = {"-v",
                  "error",
                  "-show_entries",
                  "format=duration",
                  "-of",
                  "default=noprint_wrappers=1:nokey=1",
                  clip};
    probe.times.deadline = std::chrono::minutes(1);
    auto probed = tools::run_to_end(probe);
    ASSERT_TRUE(probed.ok() && probed->status.success());
    // ffprobe prints seconds with six decimals: whole microseconds.
    const std::string seconds = probed->out.substr(0, probed->out.find('\n'));
    const size_t dot = seconds.find('.');
    // The dot and six digits make seven characters. Only with exactly six digits can the part
    // after the dot be read as microseconds without scaling.
    ASSERT_EQ(seconds.size() - dot, 7u) << seconds;
    // For example, "1.300000" gives 1 * 1000000 + 300000 = 1300000, and the program must print
    // 1300. Integer arithmetic avoids floating-point rounding, and the division below drops any
    // part of a millisecond.
    const uint64_t us =
        std::stoull(seconds.substr(0, dot)) * 1'000'000 + std::stoull(seconds.substr(dot + 1));

    const tools::RunResult run = run_program({"info", path_arg(clip)});
    EXPECT_TRUE(run.status.success());
    EXPECT_EQ(run.out, "{\"duration_ms\":" + std::to_string(us / 1000) + "}") << name;
    EXPECT_EQ(run.err, "");
  }
}

TEST(FramewellProgram, DecodesAtCodedSizeAndCropsToTheStreamsAperture) {
  auto file = MediaFile::open(Clips::get("cropped.mp4"));
  ASSERT_TRUE(file);
  auto decoded = file->grab_frame(0.5);
  ASSERT_TRUE(decoded);
  // The decoded frame keeps all 1088 coded lines and the crop travels beside it, so code that uses
  // the frame must apply the rectangle itself.
  EXPECT_EQ(decoded->frame->width, 1920);
  EXPECT_EQ(decoded->frame->height, 1088);
  EXPECT_EQ(decoded->crop, (CropRect{0, 0, 1920, 1080}));

  const tools::RunResult run =
      run_program({"frame", path_arg(Clips::get("cropped.mp4")), "0.5", "768"});
  EXPECT_TRUE(run.status.success());
  // The height shows that the crop was applied before scaling: 1080 * 768 / 1920 = 432, while the
  // uncropped 1088 lines would come to about 435.
  EXPECT_EQ(jpeg_size(run.out), (JpegSize{768, 432}));
}

TEST(FramewellProgram, FramesFitTheEdgeAndAreNeverEnlarged) {
  struct Case {
    const char* clip;
    const char* edge;
    JpegSize want;
  };
  // The edge bounds the longer side, whichever it is: 1080x1920 at 160 gives 1080 * 160 / 1920 =
  // 90 across. The 8192x16 clip shrinks by eight to 1024x2.
  for (const Case& c : {Case{"portrait.mp4", "160", {90, 160}}, Case{"small.mp4", "384", {100, 50}},
                        Case{"widest.mkv", "1024", {1024, 2}}}) {
    const tools::RunResult run =
        run_program({"frame", path_arg(Clips::get(c.clip)), "0.5", c.edge});
    EXPECT_TRUE(run.status.success()) << c.clip;
    EXPECT_EQ(jpeg_size(run.out), c.want) << c.clip;
  }
}

TEST(FramewellProgram, RefusesOversizedFramesAndSeeksPastTheLastFrame) {
  // 8200 pixels wide: beyond the 8192 limit.
  const tools::RunResult wide =
      run_program({"frame", path_arg(Clips::get("wide.mkv")), "0.5", "768"});
  EXPECT_EQ(wide.status.code, 1);
  EXPECT_EQ(wide.out, "");
  // The MPEG program stream's seek to its very end leaves no frame to read;
  // the middle has one.
  const std::string mpg = path_arg(Clips::get("program.mpg"));
  // Fraction 1 is a valid argument, so this exit comes from reading the clip and not from parsing
  // the command line.
  const tools::RunResult end = run_program({"frame", mpg, "1", "64"});
  EXPECT_EQ(end.status, (ExitStatus{.exited = true, .code = 1}));
  EXPECT_EQ(end.out, "");
  EXPECT_EQ(end.err, "");
  EXPECT_TRUE(run_program({"frame", mpg, "0.5", "64"}).status.success());
}

TEST(FramewellProgram, EncoderOutputAboveTheCapIsRefused) {
  // Noise compresses badly: about 100 KiB at this size.
  const int w = 256, h = 256;
  std::vector<uint8_t> rgb(size_t{w} * h * 3);
  // The fixed seed gives the same noise, and so the same encoded size, on each run.
  std::mt19937 random(7);
  for (auto& b : rgb) b = static_cast<uint8_t>(random());
  // Encoded first without an explicit cap, to learn the size that the next calls test against.
  // Rows are packed, so the stride is w * 3 bytes.
  const auto full = encode_jpeg(rgb.data(), w, h, w * 3);
  ASSERT_TRUE(full);
  EXPECT_EQ(jpeg_size(*full), (JpegSize{w, h}));
  // The cap is inclusive: a limit equal to the encoded size returns identical bytes, and one byte
  // less returns nothing.
  EXPECT_EQ(encode_jpeg(rgb.data(), w, h, w * 3, full->size()), full);
  EXPECT_EQ(encode_jpeg(rgb.data(), w, h, w * 3, full->size() - 1), std::nullopt);

  auto file = MediaFile::open(Clips::get("small.mp4"));
  ASSERT_TRUE(file);
  auto decoded = file->grab_frame(0);
  ASSERT_TRUE(decoded);
  // The cap must also hold on the path from a decoded frame. 100 bytes cannot hold even a JPEG's
  // headers and tables, so the result does not depend on the picture.
  EXPECT_EQ(frame_to_jpeg(std::move(*decoded), 384, 100), std::nullopt);
}

TEST(FramewellProgram, OpensNamesThatAreNotUtf8OrLookLikeOptionsAndProtocols) {
  testing::TempDir dir;
  for (const std::string name : {"-i a b\xff\xfe.mp4", "http:x y.mp4", "pipe:0"}) {
    // The directory comes before the name, so the dash or protocol prefix is not at the start of
    // this path. The relative run after the loop covers that position.
    const std::string path = dir / name;
    std::filesystem::copy_file(Clips::get("small.mp4"), path);
    const tools::RunResult info = run_program({"info", path_arg(path)});
    EXPECT_TRUE(info.status.success()) << name;
    EXPECT_EQ(info.out, "{\"duration_ms\":1000}") << name;
    const tools::RunResult frame = run_program({"frame", path_arg(path), "0.5", "64"});
    // The 100x50 clip at edge 64 gives 50 * 64 / 100 = 32 lines.
    EXPECT_EQ(jpeg_size(frame.out), (JpegSize{64, 32})) << name;
  }
  // A relative name starting with a protocol reaches only the file protocol.
  const tools::RunResult relative = run_program({"info", path_arg("pipe:0")});
  EXPECT_EQ(relative.status.code, 1);
}

}  // namespace
}  // namespace corvale::framewell
