// The OCR set-up over the program's ONNX layer: the real runtime copied into
// the model folder and the tiny OCR detector and recogniser of
// make_models.py, which keep the graph contract.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/hash.h"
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

}  // namespace
}  // namespace corvale::worker
