// The image toolkit's model-input paths on a 12-megapixel JPEG: decode plus
// a resize to 224 x 224 with the triangle kernel and to 448 x 448 with
// Catmull-Rom, each next to ffmpeg scaling the same file with its bilinear
// and bicubic flags to raw RGB (process start included), in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/convert.h"
#include "image/decode_image.h"
#include "image/resample.h"
#include "ffmpeg_run.h"
#include "scratch_dir.h"

namespace {

using corvale::bench::ScratchDir;
using namespace corvale::image;

bool ffmpeg(const std::vector<std::string>& args) {
  return corvale::bench::run_ffmpeg(FFMPEG_EXE, args);
}

struct Fixture {
  ScratchDir dir{"corvale-image-bench"};
  std::string photo = dir.path() + "/photo.jpg";
  std::string raw = dir.path() + "/out.rgb";

  Fixture() {
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=4000x3000", "-frames:v", "1", "-q:v", "2",
                 photo}))
      std::abort();
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void decode_and_resize(benchmark::State& state, uint32_t side, Kernel kernel) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto decoded = decode_image(ImageSource::file(f.photo));
    if (!decoded.ok()) std::abort();
    const Picture rgb = to_rgb8(resize_separable(decoded->picture, side, side, kernel));
    benchmark::DoNotOptimize(rgb.data.data());
  }
}

void ffmpeg_scale(benchmark::State& state, const char* scale) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    if (!ffmpeg({"-i", f.photo, "-vf", scale, "-f", "rawvideo", "-pix_fmt", "rgb24", f.raw}))
      std::abort();
  }
}

void BM_DecodeTriangle224(benchmark::State& state) {
  decode_and_resize(state, 224, Kernel::Triangle);
}
void BM_FfmpegBilinear224(benchmark::State& state) {
  ffmpeg_scale(state, "scale=224:224:flags=bilinear");
}
void BM_DecodeCatmullRom448(benchmark::State& state) {
  decode_and_resize(state, 448, Kernel::CatmullRom);
}
void BM_FfmpegBicubic448(benchmark::State& state) {
  ffmpeg_scale(state, "scale=448:448:flags=bicubic");
}

BENCHMARK(BM_DecodeTriangle224)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegBilinear224)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCatmullRom448)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegBicubic448)->Unit(benchmark::kMillisecond);

}  // namespace
