// The OCR set-up over the program's ONNX layer: the real runtime copied into
// the model folder and the tiny OCR detector and recogniser of
// make_models.py, which keep the graph contract; and runs of the engine
// through the real sessions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "base/hash.h"
#include "image/convert.h"
#include "inference/onnx/test_models.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "worker/media_engine/ocr_engine_setup.h"

namespace corvale::worker {
namespace {

using records::ExecutionProvider;
using records::InferenceErrorKind;

class OcrEngineRuntimeTest : public ::testing::Test {
 protected:
  corvale::testing::TempDir tmp_;
  std::string models_ = tmp_ / "models";
  records::OcrModelConfig config_;

  void SetUp() override {
    ASSERT_TRUE(inference::testing::make_models(models_));
    const auto digest = [](const std::string& path) {
      return sha256_hex(corvale::testing::read_file(path));
    };
    config_.detection_path = models_ + "/ocr_detector.onnx";
    config_.recognition_path = models_ + "/ocr_recognizer.onnx";
    config_.dictionary_path = models_ + "/keys.txt";
    corvale::testing::write_file(config_.dictionary_path, "あ\nい\nう\n");
    config_.detection_sha256 = digest(config_.detection_path);
    config_.recognition_sha256 = digest(config_.recognition_path);
    config_.dictionary_sha256 = digest(config_.dictionary_path);
    config_.runtime_path = inference::testing::copy_runtime(models_);
    config_.model_revision = "v5";
    config_.license_spdx = "Apache-2.0";
    config_.recognition_width = 320;
  }
  Result<OcrEngine, records::InferenceError> configure() {
    return configure_ocr_engine(records::OcrConfig{config_},
                                {program_onnx_layer({models_}), {models_}});
  }
};

TEST_F(OcrEngineRuntimeTest, TheTinyModelsGiveAnEngineOnTheCpu) {
  for (ExecutionProvider provider : {ExecutionProvider::Cpu, ExecutionProvider::Auto}) {
    config_.provider = provider;
    auto engine = configure();
    ASSERT_TRUE(engine.ok()) << records::to_string(engine.error());
    EXPECT_EQ(engine->processor().provider, "cpu");
    EXPECT_EQ(engine->detection().inputs(),
              (std::vector<TensorDescription>{{TensorElement::Float32, {-1, 3, -1, -1}}}));
    EXPECT_EQ(engine->recognition().inputs(),
              (std::vector<TensorDescription>{{TensorElement::Float32, {-1, 3, 48, -1}}}));
  }
}

TEST_F(OcrEngineRuntimeTest, AConfiguredProviderTheRuntimeLacksFailsWithoutFallingBack) {
  config_.provider = ExecutionProvider::CoreMl;
  EXPECT_EQ(records::to_string(configure().error()),
            "ONNX inference: CoreMl is unavailable in this runtime");
  config_.provider = ExecutionProvider::DirectMl;
  EXPECT_EQ(records::to_string(configure().error()),
            "ONNX inference: DirectMl is unavailable in this runtime");
}

TEST_F(OcrEngineRuntimeTest, ARuntimeFileOthersMayWriteIsRefused) {
  ::chmod(config_.runtime_path.c_str(), 0666);
  auto engine = configure();
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error(), (records::InferenceError{InferenceErrorKind::NativeRuntimeUnavailable,
                                                     config_.runtime_path}));
  EXPECT_EQ(records::inference_error_code(engine.error()), "runtime_missing");
}

// A w x h JPEG of one grey level.
void write_flat_jpeg(const std::string& path, uint32_t w, uint32_t h, uint8_t level) {
  image::Picture p = image::blank_picture(w, h, image::Channels::Rgb, 8);
  std::fill(p.data.begin(), p.data.end(), level);
  auto jpeg = image::encode_jpeg(p, 95, image::ChromaSampling::Full);
  ASSERT_TRUE(jpeg.ok()) << jpeg.error();
  corvale::testing::write_file(path, *jpeg);
}

TEST_F(OcrEngineRuntimeTest, TheEngineRunsBothSessionsOverAPicture) {
  // White everywhere: the tiny detector's map is sigmoid(1) throughout, one
  // box over the whole picture; the tiny recogniser's likeliest class is 3
  // in every column, read once.
  const std::string picture = tmp_ / "white.jpg";
  write_flat_jpeg(picture, 64, 40, 255);
  auto engine = configure();
  ASSERT_TRUE(engine.ok()) << records::to_string(engine.error());
  auto lines = engine->run(picture);
  ASSERT_TRUE(lines.ok()) << records::to_string(lines.error());
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].text, "う");
  EXPECT_EQ((*lines)[0].quad, (std::array<records::OcrPoint, 4>{{{0, 0}, {63, 0}, {63, 39}, {0, 39}}}));
  EXPECT_GT((*lines)[0].confidence_bp, 3000u);
  EXPECT_LT((*lines)[0].confidence_bp, 4000u);
  // An unreadable picture is the decoder's error.
  corvale::testing::write_file(tmp_ / "broken.jpg", "\xff\xd8\xff broken");
  auto broken = engine->run(tmp_ / "broken.jpg");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind, InferenceErrorKind::ImageDecode);
}

TEST_F(OcrEngineRuntimeTest, ARecogniserWithAnotherClassCountFailsEveryImage) {
  // Four keys need five classes; the tiny recogniser has four.
  corvale::testing::write_file(config_.dictionary_path, "あ\nい\nう\nえ\n");
  config_.dictionary_sha256 = sha256_hex(corvale::testing::read_file(config_.dictionary_path));
  auto engine = configure();
  ASSERT_TRUE(engine.ok()) << records::to_string(engine.error());
  for (const uint8_t level : {255, 0}) {
    const std::string picture = tmp_ / ("p" + std::to_string(level) + ".jpg");
    write_flat_jpeg(picture, 64, 40, level);
    auto lines = engine->run(picture);
    if (level == 0) {
      // Black: sigmoid(-1) is below the text threshold; nothing to read.
      ASSERT_TRUE(lines.ok());
      EXPECT_TRUE(lines->empty());
      continue;
    }
    ASSERT_FALSE(lines.ok());
    EXPECT_EQ(lines.error(), (records::InferenceError{InferenceErrorKind::OnnxInference,
                                                      "CTC graph/dictionary mismatch"}));
    EXPECT_EQ(records::inference_error_code(lines.error()), "onnx_failed");
  }
}

}  // namespace
}  // namespace corvale::worker
