// The media worker's OCR with the real ONNX Runtime and the real PP-OCRv4
// detector and recogniser (scripts/fetch-ocr-models.sh), configured through
// the OCR set-up and run through the program's own OCR run: pictures drawn
// by ffmpeg with a DejaVu font are read back. The models' dictionary is
// Chinese and lacks most kana, so the pictures hold codes, Latin text and
// ideographs. Plain pictures of any shape, size and colour form are read or
// found to hold no text, never failed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/hash.h"
#include "inference/onnx/test_models.h"
#include "records/failure_text.h"
#include "scan/path_blob.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "worker/media_runner/media_worker.h"

namespace corvale::worker {
namespace {

namespace media = records::media;
namespace req = media_request;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class MediaWorkerOcrModelsTest : public ::testing::Test {
 protected:
  corvale::testing::TempDir dir_;
  std::string folder_ = dir_ / "runtime";
  std::string models_ = REAL_OCR_MODELS_DIR;

  void SetUp() override {
    for (const char* name : {"det.onnx", "rec.onnx", "keys.txt"}) {
      if (!std::filesystem::exists(models_ + "/" + name)) {
        GTEST_SKIP() << "the real OCR models are absent from " << models_
                     << ": run scripts/fetch-ocr-models.sh (scripts/setup.sh runs it)";
      }
    }
    ASSERT_TRUE(std::filesystem::exists(kFont)) << "fonts-dejavu-core is not installed";
  }

  records::OcrModelConfig config() {
    const auto digest = [](const std::string& path) {
      return sha256_hex(corvale::testing::read_file(path));
    };
    records::OcrModelConfig c;
    c.detection_path = models_ + "/det.onnx";
    c.recognition_path = models_ + "/rec.onnx";
    c.dictionary_path = models_ + "/keys.txt";
    c.detection_sha256 = digest(c.detection_path);
    c.recognition_sha256 = digest(c.recognition_path);
    c.dictionary_sha256 = digest(c.dictionary_path);
    c.runtime_path = inference::testing::copy_runtime(folder_);
    c.model_revision = "PP-OCRv4";
    c.license_spdx = "Apache-2.0";
    c.recognition_width = 320;
    return c;
  }

  // A media worker configured with the real models; `digest` is its
  // configuration digest.
  std::unique_ptr<MediaWorker> configured_worker() {
    MediaWorkerDeps deps;
    deps.engines.ocr = {program_onnx_layer({folder_}), {folder_}};
    deps.run_ocr = process_media_worker_deps().run_ocr;
    auto worker = std::make_unique<MediaWorker>(std::move(deps), false);
    const records::MediaResponse ready =
        ask(*worker, req::Configure{MediaWorkerConfig{records::OcrConfig{config()}}});
    EXPECT_TRUE(std::holds_alternative<media::Ready>(ready)) << ::testing::PrintToString(ready);
    if (const auto* r = std::get_if<media::Ready>(&ready)) digest = r->processor.config_digest;
    return worker;
  }

  records::MediaResponse ask(MediaWorker& worker, const MediaRequest& r) {
    MediaWorker::Step step = worker.handle(r);
    EXPECT_TRUE(std::holds_alternative<records::MediaResponse>(step));
    return std::get<records::MediaResponse>(step);
  }

  records::MediaResponse read(MediaWorker& worker, const std::string& picture) {
    const std::string blob = scan::encode_path_blob(picture);
    return ask(worker, req::Ocr{++task, std::vector<uint8_t>(blob.begin(), blob.end()), digest});
  }

  // Runs ffmpeg with `args` (lavfi sources and filters) into `name`.
  std::string ffmpeg(const std::string& name, const std::string& args) {
    const std::string path = dir_ / name;
    const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " -frames:v 1 '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
  }

  std::string digest;
  int64_t task = 0;

  // A w x h white picture with `text` in black, 40 pixels high.
  std::string draw(const std::string& name, int w, int h, const std::string& text) {
    const std::string path = dir_ / name;
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i color=white:size=" + std::to_string(w) + "x" +
        std::to_string(h) + " -vf \"drawtext=fontfile=" + kFont + ":text='" + text +
        "':fontsize=40:fontcolor=black:x=(w-text_w)/2:y=(h-text_h)/2\" -frames:v 1 '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
  }
};

TEST_F(MediaWorkerOcrModelsTest, AProductCodeIsReadInsideThePicture) {
  std::unique_ptr<MediaWorker> worker = configured_worker();

  // Each picture's text is found in a line whose corners lie inside it.
  struct Case {
    std::string text;
    int w, h;
  };
  const Case cases[] = {
      {"RJ123456", 480, 160}, {"RJ01234567", 640, 200}, {"Sound Works 2024", 800, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string picture = draw("cover" + std::to_string(task) + ".png", c.w, c.h, c.text);
    const records::MediaResponse done = read(*worker, picture);
    if (const auto* failed = std::get_if<media::Failed>(&done)) {
      ADD_FAILURE() << failed->code << ": " << failed->message;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<media::OcrDone>(done)) << ::testing::PrintToString(done);
    const auto& lines = std::get<media::OcrDone>(done).lines;
    bool found = false;
    for (const records::OcrLine& line : lines) {
      for (const auto& [x, y] : line.quad) {
        EXPECT_GE(x, 0.0f);
        EXPECT_LE(x, c.w - 1.0f);
        EXPECT_GE(y, 0.0f);
        EXPECT_LE(y, c.h - 1.0f);
      }
      EXPECT_LE(line.confidence_bp, 10000u);
      if (line.text.find(c.text) != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << ::testing::PrintToString(lines);
  }
}

TEST_F(MediaWorkerOcrModelsTest, PlainPicturesAreReadOrHaveNoTextButNeverFail) {
  std::unique_ptr<MediaWorker> worker = configured_worker();
  const std::string text = std::string("drawtext=fontfile=") + kFont +
                           ":text='RJ01234567':fontcolor=black:x=(w-text_w)/2:y=(h-text_h)/2";
  struct Case {
    const char* name;
    std::string file;
    std::string args;
    bool holds_code;  // the code must be read back
  };
  // The colour source makes at least 2 x 2 pixels; smaller ones are scaled.
  const auto flat = [](const std::string& colour, int w, int h) {
    return "-f lavfi -i color=" + colour + ":size=" + std::to_string(std::max(w, 2)) + "x" +
           std::to_string(std::max(h, 2)) +
           (w < 2 || h < 2 ? " -vf scale=" + std::to_string(w) + ":" + std::to_string(h) : "");
  };
  const Case cases[] = {
      {"one pixel", "p1.png", flat("white", 1, 1), false},
      {"odd tiny", "p7x5.png", flat("black", 7, 5), false},
      {"just below the granule", "p31x33.png", flat("gray", 31, 33), false},
      {"odd sizes with text", "odd.png", flat("white", 517, 263) + " -vf \"" + text +
                                             ":fontsize=40\"", true},
      {"flat white", "white.png", flat("white", 800, 800), false},
      {"flat black", "black.png", flat("black", 800, 800), false},
      {"flat mid grey", "grey.jpg", flat("0x808080", 640, 480), false},
      {"white text on black", "negative.png",
       flat("white", 600, 200) + " -vf \"" + text + ":fontsize=48,negate\"", true},
      {"wide strip", "strip.png", flat("white", 4000, 24), false},
      {"wide strip with text", "strip-text.png",
       flat("white", 3000, 60) + " -vf \"" + text + ":fontsize=40\"", true},
      {"tall column", "column.png", flat("white", 24, 4000), false},
      {"huge flat", "huge.png", flat("white", 6000, 6000), false},
      {"reduced", "reduced.png", flat("white", 9000, 4000), false},
      {"noise", "noise.png", flat("gray", 640, 640) + " -vf noise=alls=100:allf=t", false},
      {"transparent", "clear.png",
       flat("black@0.0", 400, 300) + " -vf format=rgba -pix_fmt rgba", false},
      {"text on transparent", "alpha.png",
       flat("white@0.0", 600, 200) + " -vf \"format=rgba," + text + ":fontsize=48\" -pix_fmt rgba",
       true},
      {"grey with alpha", "grey-alpha.png",
       flat("white@0.5", 600, 200) + " -vf \"format=rgba," + text + ":fontsize=48,format=ya8\"",
       true},
      {"16-bit with alpha", "rgba64.png",
       flat("white@0.0", 600, 200) + " -vf \"format=rgba," + text +
           ":fontsize=48,format=rgba64be\"",
       true},
      {"WebP with alpha", "alpha.webp",
       flat("white@0.0", 600, 200) + " -vf \"format=rgba," + text + ":fontsize=48\" -pix_fmt yuva420p",
       true},
      {"16-bit grey", "grey16.png",
       flat("white", 600, 200) + " -vf \"" + text + ":fontsize=48,format=gray16be\"", true},
      {"palette", "palette.gif", flat("white", 300, 300), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string picture = ffmpeg(c.file, c.args);
    const records::MediaResponse done = read(*worker, picture);
    ASSERT_TRUE(std::holds_alternative<media::OcrDone>(done)) << ::testing::PrintToString(done);
    const auto& lines = std::get<media::OcrDone>(done).lines;
    bool found = false;
    for (const records::OcrLine& line : lines)
      found = found || line.text.find("RJ01234567") != std::string::npos;
    if (c.holds_code) {
      EXPECT_TRUE(found) << ::testing::PrintToString(lines);
    }
  }
}

}  // namespace
}  // namespace corvale::worker
