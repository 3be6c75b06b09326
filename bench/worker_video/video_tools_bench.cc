// The native tools from the caller's side: what one capture costs (start a
// tool, drain 1 MiB, reap it), and one frame of a 1080p clip through the
// helper against the ffmpeg fallback (duration probe included), in the same
// run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch_dir.h"
#include "tools/native_tools.h"
#include "tools/run.h"
#include "worker/video/tool_output.h"
#include "worker/video/video_tools.h"

namespace {

using corvale::bench::ScratchDir;

// One generated clip and two tool folders shared by the frame benchmarks. The folders hold the
// same ffmpeg and ffprobe links and differ only in the framewell link, so the helper's presence is
// the one thing that changes between the two runs.
struct Fixture {
  ScratchDir dir{"corvale-video-tools-bench"};
  std::string clip, with_helper, without_helper;

  Fixture() {
    clip = dir.path() + "/clip.mp4";
    corvale::tools::RunSpec spec;
    spec.program = FFMPEG_EXE;
    // Ten seconds at 25 frames a second give 250 frames, with key frames at most 50 frames (2 s)
    // apart, so a seek to the middle may have to decode on from an earlier key frame.
    spec.args = {"-nostdin", "-v",      "error",    "-y",
                 "-f",       "lavfi",   "-i",       "testsrc2=size=1920x1080:rate=25:duration=10",
                 "-c:v",     "libx264", "-pix_fmt", "yuv420p",
                 "-g",       "50",      clip};
    spec.times.deadline = std::chrono::minutes(2);
    auto made = corvale::tools::run_to_end(spec);
    if (!made.ok() || !made->status.success()) std::abort();
    with_helper = dir.path() + "/native";
    without_helper = dir.path() + "/bare";
    for (const std::string& folder : {with_helper, without_helper}) {
      std::filesystem::create_directories(folder);
      std::filesystem::create_symlink(FFMPEG_EXE, folder + "/ffmpeg");
      std::filesystem::create_symlink(FFPROBE_EXE, folder + "/ffprobe");
    }
    std::filesystem::create_symlink(FRAMEWELL_EXE, with_helper + "/framewell");
  }
};

// Built on the first call and kept for later ones, so the clip is encoded once per process.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_CaptureOneMebibyte(benchmark::State& state) {
  for (auto _ : state) {
    auto out = corvale::worker::video_tool_output("/bin/sh", {"-c", "head -c 1048576 /dev/zero"});
    if (!out.ok()) std::abort();
    benchmark::DoNotOptimize(out->data());
  }
  // Counts the 1 MiB of each pass, so the report also shows a throughput.
  state.SetBytesProcessed(state.iterations() * 1'048'576);
}
BENCHMARK(BM_CaptureOneMebibyte)->Unit(benchmark::kMillisecond);

// The variable is set before the timed loop and removed after it, so one benchmark's folder does
// not carry over into the next.
void frame_with(benchmark::State& state, const std::string& folder) {
  ::setenv(corvale::tools::kNativeDirVariable, folder.c_str(), 1);
  for (auto _ : state) {
    auto jpeg = corvale::worker::extract_video_frame(fixture().clip, 0.5f, 768);
    if (!jpeg.ok()) std::abort();
    benchmark::DoNotOptimize(jpeg->data());
  }
  ::unsetenv(corvale::tools::kNativeDirVariable);
}

// The fixture() argument is evaluated before frame_with runs, which keeps the clip's encoding out
// of the timed loop.
void BM_FrameByHelper(benchmark::State& state) { frame_with(state, fixture().with_helper); }
BENCHMARK(BM_FrameByHelper)->Unit(benchmark::kMillisecond);

void BM_FrameByFfmpegFallback(benchmark::State& state) {
  frame_with(state, fixture().without_helper);
}
BENCHMARK(BM_FrameByFfmpegFallback)->Unit(benchmark::kMillisecond);

}  // namespace
