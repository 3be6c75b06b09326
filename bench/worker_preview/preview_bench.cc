// The preview handler's two heavy paths: the thumbnail of a 12-megapixel
// JPEG (decode, scale, encode) and the waveform of a one-hour MP3 (the
// direct path), each next to ffmpeg doing the like on the same file
// (scale to 384 and JPEG; showwavespic), in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ffmpeg_run.h"
#include "scratch_dir.h"
#include "worker/preview/thumbnail.h"
#include "worker/preview/waveform.h"

namespace {

using corvale::bench::ScratchDir;

bool ffmpeg(const std::vector<std::string>& args) {
  return corvale::bench::run_ffmpeg(FFMPEG_EXE, args);
}

struct Fixture {
  ScratchDir dir{"corvale-preview-bench"};
  std::string photo = dir.path() + "/photo.jpg";
  std::string track = dir.path() + "/hour.mp3";

  Fixture() {
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=4000x3000", "-frames:v", "1", "-q:v", "2",
                 photo}))
      std::abort();
    if (!ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3600", "-ac",
                 "2", "-c:a", "libmp3lame", "-b:a", "128k", track}))
      std::abort();
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// Each benchmark takes the fixture before its timed loop: making the files
// is not measured.
void BM_Thumbnail12MpJpeg(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto shot = corvale::worker::image_thumbnail(f.photo);
    if (!shot.ok()) std::abort();
    benchmark::DoNotOptimize(shot->jpeg.data());
  }
}
BENCHMARK(BM_Thumbnail12MpJpeg)->Unit(benchmark::kMillisecond);

void BM_FfmpegThumbnail12MpJpeg(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::string out = f.dir.path() + "/thumb.jpg";
  for (auto _ : state) {
    if (!ffmpeg({"-i", f.photo, "-vf",
                 "scale=384:384:force_original_aspect_ratio=decrease:flags=area", "-q:v", "5",
                 out}))
      std::abort();
  }
}
BENCHMARK(BM_FfmpegThumbnail12MpJpeg)->Unit(benchmark::kMillisecond);

void BM_WaveformOneHourMp3(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto wave = corvale::worker::make_waveform(f.track);
    if (!wave.ok()) std::abort();
    benchmark::DoNotOptimize(wave->peaks.data());
  }
}
BENCHMARK(BM_WaveformOneHourMp3)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FfmpegShowwavespicOneHourMp3(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::string out = f.dir.path() + "/wave.png";
  for (auto _ : state) {
    if (!ffmpeg({"-i", f.track, "-filter_complex", "showwavespic=s=800x120", "-frames:v",
                 "1", out}))
      std::abort();
  }
}
BENCHMARK(BM_FfmpegShowwavespicOneHourMp3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
