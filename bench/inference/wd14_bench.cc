// tag_image on a 12 MP JPEG (4000 x 3000) with the tiny constant WD14 model
// of tests/inference/onnx/make_models.py, beside the toolkit's decode and
// resize alone on the same file in the same run, so the cost of the
// tagger's own steps (padding, the model run, the choice) can be read off.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/hash.h"
#include "image/convert.h"
#include "image/image_decode.h"
#include "image/resample.h"
#include "inference/engine/wd14_engine.h"
#include "inference/wd14/prepare.h"
#include "scratch_dir.h"

namespace {

using namespace corvale;

// Prepares a model pack and a large JPEG in a scratch folder, then times the whole tagger and the
// plain decode and resize on that photo. fixture() does the set-up once and records the first
// reported problem as text instead of stopping the program. Each benchmark checks that text first
// and skips itself with it, so the engine and the photo are used only after a complete set-up.
const bench::ScratchDir& scratch() {
  static const bench::ScratchDir d("corvale-wd14");
  return d;
}

// Reads in binary, 64 KiB at a time. A file that cannot be opened gives an empty string, the same
// as an empty file.
std::string slurp(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

void spill(const std::string& path, const std::string& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// An empty `failure` means ready. Otherwise `engine` may be null and `photo` empty, so check it
// before using either.
struct Fixture {
  std::string photo;
  std::unique_ptr<inference::Wd14Engine> engine;
  std::string failure;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture f;
    const std::string folder = scratch().path() + "/pack";
    std::filesystem::create_directories(folder);
    const std::string runtime = folder + "/libonnxruntime.so.1";
    // Puts the runtime beside the model and the tags, in the one folder that is passed to
    // load_wd14_engine.
    std::filesystem::copy_file(REAL_ONNXRUNTIME_LIBRARY, runtime);
    ::chmod(runtime.c_str(), 0644);
    // The single quotes keep paths with spaces whole in the shell.
    const std::string cmd = std::string("'") + SYSTEM_PYTHON + "' '" + CORVALE_SOURCE_DIR +
                            "/tests/inference/onnx/make_models.py' '" + folder + "'";
    if (std::system(cmd.c_str()) != 0) {
      f.failure = "make_models.py failed";
      return f;
    }
    records::ModelConfig c;
    c.model_path = folder + "/wd14_const.onnx";
    c.tags_path = folder + "/tags.csv";
    // Written after the script has run and before the digest below is taken, so that tags_sha256
    // belongs to this text.
    spill(c.tags_path, "name,category\na,0\nb,0\nc,0\ngeneral,9\ne,0\nf,4\n");
    c.runtime_path = runtime;
    // Taken from the file just generated, so a change in the script's model needs no new constant
    // here.
    c.model_sha256 = sha256_hex(slurp(c.model_path));
    c.tags_sha256 = sha256_hex(slurp(c.tags_path));
    c.model_revision = "bench";
    c.license_spdx = "Apache-2.0";
    auto engine = inference::load_wd14_engine(c, {folder});
    if (!engine.ok()) {
      f.failure = engine.error().message;
      return f;
    }
    f.engine = std::move(engine).value();

    image::Picture p = image::blank_picture(4000, 3000, image::Channels::Rgb, 8);
    // A row is 4000 pixels of 3 bytes, so i / 12000 is the row number and makes rows differ. Row 0
    // starts with 0; row 1 starts with 32 ^ 1 = 33, as 84000 leaves 32 in a byte.
    for (size_t i = 0; i < p.data.size(); ++i)
      p.data[i] = static_cast<uint8_t>((i * 7) ^ (i / 12000));
    auto jpeg = image::encode_jpeg(p, 90, image::ChromaSampling::Full);
    if (!jpeg.ok()) {
      f.failure = jpeg.error();
      return f;
    }
    // Set last, once the JPEG has been encoded.
    f.photo = scratch().path() + "/photo.jpg";
    spill(f.photo, *jpeg);
    return f;
  }();
  return f;
}

void BM_Wd14TagImage12MP(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.failure.empty()) return state.SkipWithError(f.failure.c_str());
  for (auto _ : state) {
    auto tags = f.engine->tag_image(f.photo);
    // Leaving the loop early is allowed by the benchmark library once SkipWithError has been
    // called.
    if (!tags.ok()) return state.SkipWithError(tags.error().message.c_str());
    benchmark::DoNotOptimize(tags->size());
  }
}
BENCHMARK(BM_Wd14TagImage12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file read, decoded and resized to 448 x 448 by the toolkit,
// without padding, model or choice.
void BM_DecodeAndResize12MP(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.failure.empty()) return state.SkipWithError(f.failure.c_str());
  for (auto _ : state) {
    // The file is read inside the loop because tag_image also gets only a path; reading it
    // beforehand would make the two times harder to compare.
    auto decoder = image::open_image_decoder(image::ImageFormat::Jpeg, slurp(f.photo));
    if (!decoder.ok()) return state.SkipWithError(decoder.error().c_str());
    auto picture = (*decoder)->decode_picture();
    if (!picture.ok()) return state.SkipWithError(picture.error().c_str());
    auto small = image::resize_separable(*picture, 448, 448, image::Kernel::CatmullRom);
    benchmark::DoNotOptimize(small.data.data());
  }
}
BENCHMARK(BM_DecodeAndResize12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
