// The video hash of a generated 10-minute video (25 frame extractions and
// the montage hash) by the helper and by the ffmpeg fallback, against one
// ffmpeg run that extracts the same 25 frames, in the same run; and the
// perceptual hash and sprite sheet's pixel work alone.
//
// The video (320 x 180, 25 frames a second, a key frame every 10 s) is made
// under this benchmark's build folder and removed at exit.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "assets/phash.h"
#include "assets/sprite_sheet.h"
#include "assets/video_frames.h"
#include "image/convert.h"
#include "tools/native_tools.h"
#include "tools/run.h"
#include "worker/video/video_tools.h"

namespace {

using corvale::assets::VideoFrameTools;

class Scratch {
 public:
  Scratch() {
    std::string tmpl = std::string(BENCH_SCRATCH_PARENT) + "/scratch-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool run(const std::string& program, const std::vector<std::string>& args) {
  corvale::tools::RunSpec spec;
  spec.program = program;
  spec.args = args;
  spec.out = corvale::tools::Output::Discard;
  spec.err = corvale::tools::Output::Discard;
  spec.times.deadline = std::chrono::minutes(10);
  auto done = corvale::tools::run_to_end(spec);
  return done.ok() && done->status.success();
}

struct Fixture {
  Scratch dir;
  std::string clip, with_helper, without_helper;
  std::vector<double> seconds;  // the 25 positions in seconds

  Fixture() {
    clip = dir.path() + "/ten-minutes.mp4";
    if (!run(FFMPEG_EXE, {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc2=size=320x180:rate=25:duration=600", "-c:v", "libx264",
                          "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "250", clip}))
      std::abort();
    with_helper = dir.path() + "/native";
    without_helper = dir.path() + "/bare";
    for (const std::string& folder : {with_helper, without_helper}) {
      std::filesystem::create_directories(folder);
      std::filesystem::create_symlink(FFMPEG_EXE, folder + "/ffmpeg");
      std::filesystem::create_symlink(FFPROBE_EXE, folder + "/ffprobe");
    }
    std::filesystem::create_symlink(FRAMEWELL_EXE, with_helper + "/framewell");
    for (double p : corvale::assets::video_phash_positions())
      seconds.push_back(static_cast<double>(static_cast<float>(p)) * 600.0);
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void video_phash_with(benchmark::State& state, const std::string& folder) {
  const Fixture& f = fixture();
  ::setenv(corvale::tools::kNativeDirVariable, folder.c_str(), 1);
  const VideoFrameTools tools = corvale::assets::native_frame_tools();
  for (auto _ : state) {
    const auto frames = corvale::assets::read_phash_frames(f.clip, tools);
    for (const auto& frame : frames)
      if (!frame) std::abort();
    auto hash = corvale::assets::video_phash_from_frames(frames);
    if (!hash) std::abort();
    benchmark::DoNotOptimize(*hash);
  }
  ::unsetenv(corvale::tools::kNativeDirVariable);
}

void BM_VideoPhashByHelper(benchmark::State& state) {
  video_phash_with(state, fixture().with_helper);
}
BENCHMARK(BM_VideoPhashByHelper)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_VideoPhashByFfmpegFallback(benchmark::State& state) {
  video_phash_with(state, fixture().without_helper);
}
BENCHMARK(BM_VideoPhashByFfmpegFallback)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

// One ffmpeg process seeking to the 25 positions (one input each) and
// writing one 160-pixel JPEG per position.
void BM_OneFfmpegRunOf25Frames(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::string out = f.dir.path() + "/frames";
  std::filesystem::create_directories(out);
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-threads", "2"};
  for (double s : f.seconds) {
    args.insert(args.end(), {"-ss", corvale::worker::plain_number_text(s), "-i",
                             corvale::tools::tool_file_url(f.clip)});
  }
  for (size_t k = 0; k < f.seconds.size(); ++k) {
    args.insert(args.end(), {"-map", std::to_string(k) + ":v", "-frames:v", "1", "-vf",
                             "scale=160:160:force_original_aspect_ratio=decrease", "-c:v",
                             "mjpeg", out + "/" + std::to_string(k) + ".jpg"});
  }
  for (auto _ : state) {
    if (!run(FFMPEG_EXE, args)) std::abort();
  }
}
BENCHMARK(BM_OneFfmpegRunOf25Frames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

// The pixel work alone: the montage hash of 25 frames of 160 x 90.
void BM_MontageHashOf25Frames(benchmark::State& state) {
  corvale::image::Picture frame =
      corvale::image::blank_picture(160, 90, corvale::image::Channels::Rgb, 8);
  for (size_t i = 0; i < frame.data.size(); ++i) frame.data[i] = static_cast<uint8_t>(i * 7);
  const std::vector<corvale::image::Picture> frames(25, frame);
  for (auto _ : state) benchmark::DoNotOptimize(corvale::assets::phash_montage(frames));
}
BENCHMARK(BM_MontageHashOf25Frames)->Unit(benchmark::kMillisecond);

// The sheet's pixel work alone: 81 frames stretched, placed and encoded.
void BM_SpriteSheetOfReadyFrames(benchmark::State& state) {
  corvale::image::Picture frame =
      corvale::image::blank_picture(160, 90, corvale::image::Channels::Rgb, 8);
  for (size_t i = 0; i < frame.data.size(); ++i) frame.data[i] = static_cast<uint8_t>(i * 13);
  const std::string jpeg =
      corvale::image::encode_jpeg(frame, 90, corvale::image::ChromaSampling::Full).value();
  VideoFrameTools tools;
  tools.helper_frame = [&](const std::string&, float, uint32_t)
      -> corvale::Result<std::string, std::string> { return jpeg; };
  tools.extract_frame = tools.helper_frame;
  tools.clock = corvale::system_clock();
  const std::atomic<bool> stop{false};
  for (auto _ : state) {
    auto sheet = corvale::assets::make_sprite_sheet("/unused.mp4", 600'000, stop, tools);
    if (!sheet.ok()) std::abort();
    benchmark::DoNotOptimize(sheet->jpeg.data());
  }
}
BENCHMARK(BM_SpriteSheetOfReadyFrames)->Unit(benchmark::kMillisecond);

}  // namespace
