// The media worker's OCR with the real ONNX Runtime and the real PP-OCRv4
// detector and recogniser (scripts/fetch-ocr-models.sh), configured through
// the OCR set-up and run through the program's own OCR run: pictures drawn
// by ffmpeg with a DejaVu font are read back. The models' dictionary is
// Chinese and lacks most kana, so the pictures hold codes, Latin text and
// ideographs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
  MediaWorkerDeps deps;
  deps.engines.ocr = {program_onnx_layer({folder_}), {folder_}};
  deps.run_ocr = process_media_worker_deps().run_ocr;
  MediaWorker worker(std::move(deps), false);

  const auto ask = [&](const MediaRequest& r) {
    MediaWorker::Step step = worker.handle(r);
    EXPECT_TRUE(std::holds_alternative<records::MediaResponse>(step));
    return std::get<records::MediaResponse>(step);
  };
  const records::MediaResponse ready =
      ask(req::Configure{MediaWorkerConfig{records::OcrConfig{config()}}});
  ASSERT_TRUE(std::holds_alternative<media::Ready>(ready)) << ::testing::PrintToString(ready);
  const std::string digest = std::get<media::Ready>(ready).processor.config_digest;

  // Each picture's text is found in a line whose corners lie inside it.
  struct Case {
    std::string text;
    int w, h;
  };
  const Case cases[] = {
      {"RJ123456", 480, 160}, {"RJ01234567", 640, 200}, {"Sound Works 2024", 800, 240}};
  int64_t task = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string picture = draw("cover" + std::to_string(task) + ".png", c.w, c.h, c.text);
    const std::string blob = scan::encode_path_blob(picture);
    const records::MediaResponse done =
        ask(req::Ocr{++task, std::vector<uint8_t>(blob.begin(), blob.end()), digest});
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

}  // namespace
}  // namespace corvale::worker
