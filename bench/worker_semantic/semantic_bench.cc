// The semantic worker's encoders with the tiny models of
// tests/inference/onnx/make_models.py (a channel mean times a 3 x 768
// matrix; token ids times a 64 x 768 matrix), so that what is measured is
// the worker's own work around the model:
//   - embed_image of a 12 MP JPEG (4000 x 3000), beside the toolkit's read,
//     decode, triangle resize to 224 x 224 and RGB conversion alone on the
//     same file in the same run;
//   - embed_text of a query that fills all 64 ids, beside the lower-casing
//     and the tokenizer alone.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/hash.h"
#include "image/convert.h"
#include "image/decode_image.h"
#include "image/resample.h"
#include "scratch_dir.h"
#include "semantic/tokenizer/fixture_tokenizers.h"
#include "text/unicode.h"
#include "worker/semantic/semantic_encoders.h"

namespace {

using namespace corvale;

const bench::ScratchDir& scratch() {
  static const bench::ScratchDir d("corvale-semantic");
  return d;
}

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

// A query of ordinary words that the fixture tokenizer cuts into more than
// 64 ids, within the 256-character limit.
const std::string kQuery =
    "A Photograph Of The Ocean And Beach With People Walking Along The Shore At Sunset, "
    "Boats Far Away, Palm Trees, Children Playing In The Sand, Dogs Running, Clouds Above "
    "The Water And Birds Flying Low Over The Waves";

struct Fixture {
  std::string photo;
  std::optional<worker::SemanticEncoders> encoders;
  worker::SessionRule rule{[] { return false; }};
  std::string failure;
};

Fixture& fixture() {
  static Fixture f = [] {
    Fixture f;
    const std::string folder = scratch().path() + "/pack";
    std::filesystem::create_directories(folder);
    const std::string runtime = folder + "/libonnxruntime.so.1";
    std::filesystem::copy_file(REAL_ONNXRUNTIME_LIBRARY, runtime);
    ::chmod(runtime.c_str(), 0644);
    const std::string cmd = std::string("'") + SYSTEM_PYTHON + "' '" + CORVALE_SOURCE_DIR +
                            "/tests/inference/onnx/make_models.py' '" + folder + "'";
    if (std::system(cmd.c_str()) != 0) {
      f.failure = "make_models.py failed";
      return f;
    }
    records::semantic::Config c;
    c.vision_path = folder + "/image_embed.onnx";
    c.text_path = folder + "/text_embed.onnx";
    c.tokenizer_path = folder + "/tokenizer.json";
    spill(c.tokenizer_path, semantic::tokenizer::testing::siglip_style_bpe());
    c.runtime_path = runtime;
    c.vision_sha256 = sha256_hex(slurp(c.vision_path));
    c.text_sha256 = sha256_hex(slurp(c.text_path));
    c.tokenizer_sha256 = sha256_hex(slurp(c.tokenizer_path));
    auto encoders = worker::load_semantic_encoders(c, {folder});
    if (!encoders.ok()) {
      f.failure = encoders.error();
      return f;
    }
    f.encoders = std::move(encoders).value();
    auto ids = f.encoders->tokenizer.encode(text::to_lower_full(kQuery), true);
    if (!ids.ok() || std::find(ids->begin(), ids->end(), 0u) != ids->end()) {
      f.failure = "the query does not fill the 64 ids";
      return f;
    }

    image::Picture p = image::blank_picture(4000, 3000, image::Channels::Rgb, 8);
    for (size_t i = 0; i < p.data.size(); ++i)
      p.data[i] = static_cast<uint8_t>((i * 7) ^ (i / 12000));
    auto jpeg = image::encode_jpeg(p, 90, image::ChromaSampling::Full);
    if (!jpeg.ok()) {
      f.failure = jpeg.error();
      return f;
    }
    f.photo = scratch().path() + "/photo.jpg";
    spill(f.photo, *jpeg);
    return f;
  }();
  return f;
}

void BM_EmbedImage12MP(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.failure.empty()) return state.SkipWithError(f.failure.c_str());
  for (auto _ : state) {
    auto v = worker::embed_image(*f.encoders, f.rule, f.photo);
    if (!v.ok()) return state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v->data());
  }
}
BENCHMARK(BM_EmbedImage12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file read, decoded, resized and made RGB by the toolkit, without
// the tensor or the model.
void BM_DecodeAndResize12MP(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.failure.empty()) return state.SkipWithError(f.failure.c_str());
  for (auto _ : state) {
    auto decoded = image::decode_image(image::ImageSource::file(f.photo));
    if (!decoded.ok()) return state.SkipWithError(decoded.error().c_str());
    auto small = image::resize_separable(decoded->picture, 224, 224, image::Kernel::Triangle);
    auto rgb = image::to_rgb8(small);
    benchmark::DoNotOptimize(rgb.data.data());
  }
}
BENCHMARK(BM_DecodeAndResize12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The embedding's input tensor alone: embed_image without the model run.
void BM_PixelValues12MP(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.failure.empty()) return state.SkipWithError(f.failure.c_str());
  for (auto _ : state) {
    auto v = worker::image_pixel_values(f.photo);
    if (!v.ok()) return state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v->data());
  }
}
BENCHMARK(BM_PixelValues12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmbedText64Tokens(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.failure.empty()) return state.SkipWithError(f.failure.c_str());
  for (auto _ : state) {
    auto v = worker::embed_text(*f.encoders, f.rule, kQuery);
    if (!v.ok()) return state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v->data());
  }
}
BENCHMARK(BM_EmbedText64Tokens)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The lower-casing and the tokenizer alone on the same query.
void BM_LowerAndEncode64Tokens(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.failure.empty()) return state.SkipWithError(f.failure.c_str());
  for (auto _ : state) {
    auto ids = f.encoders->tokenizer.encode(text::to_lower_full(kQuery), true);
    if (!ids.ok()) return state.SkipWithError(ids.error().c_str());
    benchmark::DoNotOptimize(ids->data());
  }
}
BENCHMARK(BM_LowerAndEncode64Tokens)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
