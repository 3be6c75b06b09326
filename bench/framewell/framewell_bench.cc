// One JPEG frame of a 1080p H.264 clip at half its length, fitted into 768
// pixels: framewell against the ffmpeg command line doing the same job, in
// the same run. Both are whole process runs, start-up included.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/base64.h"
#include "scratch_dir.h"
#include "tools/run.h"

namespace {

using corvale::bench::ScratchDir;

corvale::tools::RunResult run(const std::string& program, std::vector<std::string> args) {
  corvale::tools::RunSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.times.deadline = std::chrono::minutes(1);
  auto ran = corvale::tools::run_to_end(spec);
  if (!ran.ok() || !ran->status.success()) std::abort();
  return std::move(*ran);
}

// A 10-second 1080p clip with a key frame every 2 seconds.
const std::string& clip() {
  static const ScratchDir dir("corvale-framewell-bench");
  static const std::string path = [] {
    const std::string p = dir.path() + "/clip.mp4";
    run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=1920x1080:rate=25:duration=10", "-c:v", "libx264", "-pix_fmt",
                   "yuv420p", "-g", "50", p});
    return p;
  }();
  return path;
}

// The UTF-16LE units of an ASCII path, in Base64.
std::string path_argument(const std::string& path) {
  std::string units;
  for (char c : path) units += {c, '\0'};
  return corvale::base64_encode(units);
}

void BM_FramewellFrame(benchmark::State& state) {
  const std::string arg = path_argument(clip());
  for (auto _ : state) {
    auto out = run(FRAMEWELL_EXE, {"frame", arg, "0.5", "768"});
    benchmark::DoNotOptimize(out.out.data());
  }
}
BENCHMARK(BM_FramewellFrame)->Unit(benchmark::kMillisecond);

void BM_FfmpegFrame(benchmark::State& state) {
  for (auto _ : state) {
    auto out = run("ffmpeg",
                   {"-nostdin", "-v", "error", "-threads", "2", "-ss", "5", "-i", clip(),
                    "-frames:v", "1", "-vf", "scale=768:768:force_original_aspect_ratio=decrease",
                    "-f", "image2pipe", "-c:v", "mjpeg", "pipe:1"});
    benchmark::DoNotOptimize(out.out.data());
  }
}
BENCHMARK(BM_FfmpegFrame)->Unit(benchmark::kMillisecond);

}  // namespace
