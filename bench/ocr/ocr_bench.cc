// OcrEngine::run with the real PP-OCRv4 models (scripts/fetch-ocr-models.sh)
// on a 1200 x 1200 cover holding 20 lines of text drawn by ffmpeg, beside
// the detector stage alone (intake, detector input, the detector run, the
// map check and the boxes) on the same picture in the same run, so the
// share of recognition can be read off. Both sessions are the program's
// own (build_onnx_session: two intra-operator threads, CPU). Skips without
// the models.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/hash.h"
#include "ffmpeg_run.h"
#include "ocr/ocr_image.h"
#include "ocr/ocr_run.h"
#include "scratch_dir.h"
#include "worker/media_engine/ocr_engine_setup.h"

namespace {

using namespace corvale;

// The folder is made on the first call, which comes from inside the initialiser of fixture(). Its
// construction therefore finishes before that of the fixture, and static destruction runs in
// reverse, so the engine and the detector session are gone before the folder object is destroyed.
const bench::ScratchDir& scratch() {
  static const bench::ScratchDir d("corvale-ocr");
  return d;
}

// Holds the whole file in memory while hashing it. A file that can't be opened gives the digest of
// no bytes rather than an error, so callers check that the file exists first.
std::string digest_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return sha256_hex(bytes.str());
}

// An empty failure means that the cover, the engine and the detector are all ready. With any other
// value the engine may be unset and the detector null, so both benchmarks test failure before they
// touch either.
struct Fixture {
  std::string cover;
  std::optional<worker::OcrEngine> engine;
  std::unique_ptr<worker::OnnxSession> detector;
  std::string failure;
};

// Everything costly happens once, in the initialiser of the static, and both benchmarks share the
// result. A step that fails stores its message and returns early; the benchmarks then report it
// through SkipWithError, and the setup isn't tried again.
const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture f;
    const std::string models = REAL_OCR_MODELS_DIR;
    for (const char* name : {"det.onnx", "rec.onnx", "keys.txt"}) {
      if (!std::filesystem::exists(models + "/" + name)) {
        f.failure = "the real OCR models are absent: run scripts/fetch-ocr-models.sh";
        return f;
      }
    }
    // The runtime library is copied into a folder of its own, and that folder is the one handed to
    // both program_onnx_layer and the setup dependencies. runtime_path must stay inside it.
    // copy_file throws if the target exists, which holds here because this code runs once in a
    // fresh scratch folder.
    const std::string folder = scratch().path() + "/runtime";
    std::filesystem::create_directories(folder);
    const std::string runtime = folder + "/libonnxruntime.so.1";
    std::filesystem::copy_file(REAL_ONNXRUNTIME_LIBRARY, runtime);
    ::chmod(runtime.c_str(), 0644);

    records::OcrModelConfig c;
    c.detection_path = models + "/det.onnx";
    c.recognition_path = models + "/rec.onnx";
    c.dictionary_path = models + "/keys.txt";
    // The digests are computed from the files just found, so the configuration matches whatever
    // models were fetched and no digest has to be kept here.
    c.detection_sha256 = digest_of(c.detection_path);
    c.recognition_sha256 = digest_of(c.recognition_path);
    c.dictionary_sha256 = digest_of(c.dictionary_path);
    c.runtime_path = runtime;
    c.model_revision = "PP-OCRv4";
    c.license_spdx = "Apache-2.0";
    c.recognition_width = 320;
    const worker::OcrSetupDeps deps{worker::program_onnx_layer({folder}), {folder}};
    auto engine = worker::configure_ocr_engine(records::OcrConfig{c}, deps);
    if (!engine.ok()) {
      f.failure = engine.error().message;
      return f;
    }
    f.engine.emplace(std::move(engine).value());
    // A second session on the same detection model, built through the same layer that the engine
    // was configured with, so that the two benchmarks differ in the work done and not in how the
    // session was made.
    auto detector = deps.onnx.build_session(c.detection_path, records::ExecutionProvider::Cpu);
    if (!detector.ok()) {
      f.failure = detector.error().message;
      return f;
    }
    f.detector = std::move(detector).value();

    // 20 lines of codes and Latin text, 32 pixels high, 56 pixels apart.
    std::string filters;
    for (int i = 0; i < 20; ++i) {
      if (i) filters += ",";
      filters += "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='RJ0" +
                 std::to_string(1234560 + i * 7) + " Voice Works Line " + std::to_string(i + 1) +
                 "':fontsize=32:fontcolor=black:x=60:y=" + std::to_string(30 + i * 56);
    }
    f.cover = scratch().path() + "/cover.png";
    // The colour source has no end of its own, so the limit of one frame is what makes ffmpeg
    // stop.
    if (!bench::run_ffmpeg(FFMPEG_EXE, {"-f", "lavfi", "-i", "color=white:size=1200x1200", "-vf",
                                        filters, "-frames:v", "1", f.cover})) {
      f.failure = "ffmpeg could not draw the cover";
    }
    return f;
  }();
  return f;
}

void BM_OcrEngineRunCover20Lines(benchmark::State& state) {
  // Called before the loop, so building the sessions and drawing the cover aren't timed.
  const Fixture& f = fixture();
  if (!f.failure.empty()) return state.SkipWithError(f.failure.c_str());
  size_t lines = 0;
  for (auto _ : state) {
    auto run = f.engine->run(f.cover);
    if (!run.ok()) return state.SkipWithError(run.error().message.c_str());
    // The counter reports the last iteration only. A value far from 20 means that the time belongs
    // to a different amount of recognition work.
    lines = run->size();
  }
  state.counters["lines"] = static_cast<double>(lines);
}
// Wall time is used because the sessions run on more than one thread, and the CPU time of the
// calling thread would leave out the work of the others.
BENCHMARK(BM_OcrEngineRunCover20Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

// Intake and detection alone on the same cover.
void BM_OcrDetectorOnlyCover20Lines(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.failure.empty()) return state.SkipWithError(f.failure.c_str());
  worker::OnnxSession& detector = *f.detector;
  ocr::OcrModels models;
  // Only the detector callback is set, so nothing here can run recognition. The captured reference
  // stays valid because the session belongs to the static fixture.
  models.detector = [&detector](std::span<const float> values, std::span<const int64_t> shape) {
    return detector.run(values, shape);
  };
  size_t boxes = 0;
  for (auto _ : state) {
    // The picture is loaded again in each iteration, since OcrEngine::run is also given a path and
    // this time has to be comparable with its total.
    auto image = ocr::load_ocr_image(f.cover);
    if (!image.ok()) return state.SkipWithError(image.error().message.c_str());
    auto found = ocr::detect_lines(models, *image);
    if (!found.ok()) return state.SkipWithError(found.error().message.c_str());
    boxes = found->size();
  }
  state.counters["boxes"] = static_cast<double>(boxes);
}
BENCHMARK(BM_OcrDetectorOnlyCover20Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
