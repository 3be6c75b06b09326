// The OCR set-up over model files made by the tests and the fake ONNX layer:
// the contract fields, the digests in order, the dictionary rules, the
// runtime library, the providers and the graph contract.
#include "worker/media_engine/ocr_engine_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/hash.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "worker/media_engine/fake_onnx_layer.h"
#include "worker/media_engine/ocr_dictionary.h"
#include "worker/media_engine/runtime_file.h"

namespace corvale::worker {
namespace {

using records::ExecutionProvider;
using records::InferenceError;
using records::InferenceErrorKind;
using testing::FakeOnnx;
using testing::image_graph;

class OcrEngineSetupTest : public ::testing::Test {
 protected:
  corvale::testing::TempDir tmp_;
  std::string models_ = tmp_ / "models";
  FakeOnnx onnx_;
  records::OcrModelConfig config_;

  void SetUp() override { config_ = testing::write_ocr_model(models_, onnx_); }

  void put(const std::string& path, std::string& sha256, const std::string& bytes) {
    corvale::testing::write_file(path, bytes);
    sha256 = sha256_hex(bytes);
  }
  void put_dictionary(const std::string& bytes) {
    put(config_.dictionary_path, config_.dictionary_sha256, bytes);
  }
  OcrSetupDeps deps() { return {onnx_.layer(), {models_}}; }
  Result<OcrEngine, InferenceError> configure() {
    return configure_ocr_engine(records::OcrConfig{config_}, deps());
  }
  std::string failure() {
    auto engine = configure();
    return engine.ok() ? "ok" : records::to_string(engine.error());
  }
};

TEST_F(OcrEngineSetupTest, ACheckedModelGivesTheEngineAndItsIdentity) {
  auto engine = configure();
  ASSERT_TRUE(engine.ok()) << records::to_string(engine.error());
  EXPECT_EQ(engine->dictionary(), (std::vector<std::string>{"あ", "い", "う"}));
  EXPECT_EQ(engine->recognition_width(), 320u);
  EXPECT_EQ(onnx_.loaded,
            (std::vector<std::string>{std::filesystem::canonical(config_.runtime_path).string()}));
  const records::OcrConfig whole{config_};
  const std::string digest = records::recipe_identity_ocr(whole).value();
  std::string manifest;
  ASSERT_TRUE(records::write_ocr_config(whole, manifest).ok());
  EXPECT_EQ(engine->processor(),
            (records::ProcessorInfo{"ocr:" + digest, "onnx", "PP-OCRv5-mobile-DB-CTC", "v5",
                                    config_.recognition_sha256, "Apache-2.0", digest, "cpu", "f32",
                                    manifest}));
  EXPECT_EQ(configure()->processor().id, engine->processor().id);
}

TEST_F(OcrEngineSetupTest, TheContractFields) {
  const std::string refused = "invalid model configuration: invalid OCR model contract";
  for (auto [width, result] :
       {std::pair<uint32_t, std::string>{47, refused}, {48, "ok"}, {2048, "ok"}, {2049, refused}}) {
    config_.recognition_width = width;
    EXPECT_EQ(failure(), result) << width;
  }
  config_.recognition_width = 320;
  config_.model_revision = "";
  EXPECT_EQ(failure(), refused);
  config_.model_revision = "v5";
  config_.license_spdx = "";
  EXPECT_EQ(failure(), refused);
}

TEST_F(OcrEngineSetupTest, TheModelFilesAreCheckedInOrder) {
  config_.detection_sha256 = std::string(64, '0');
  std::filesystem::remove(config_.recognition_path);
  auto engine = configure();
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error(), (InferenceError{InferenceErrorKind::ModelPackIntegrityMismatch,
                                            config_.detection_path}));
  put(config_.detection_path, config_.detection_sha256, "detector");
  EXPECT_EQ(failure(),
            "model pack unavailable: " + config_.recognition_path + ": No such file or directory");
  put(config_.recognition_path, config_.recognition_sha256, "recogniser");
  config_.dictionary_sha256[0] = config_.dictionary_sha256[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(failure(), "model pack integrity mismatch: " + config_.dictionary_path);
  EXPECT_TRUE(onnx_.loaded.empty());
}

TEST_F(OcrEngineSetupTest, TheDictionaryRules) {
  const std::string too_large = "invalid model configuration: OCR dictionary too large";
  const std::string invalid = "invalid model configuration: invalid OCR dictionary";
  std::string many_lines;
  for (int i = 0; i < 32'767; ++i) many_lines += "k\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string result;
  } cases[] = {
      {"exactly the byte limit is read", std::string(kMaxOcrDictionaryBytes, 'a'), invalid},
      {"one byte more", std::string(kMaxOcrDictionaryBytes + 1, 'a'), too_large},
      {"an empty line", "a\n\nb\n", invalid},
      {"an empty file", "", invalid},
      {"a 33-byte line", "a\n" + std::string(33, 'x') + "\n", invalid},
      {"a 32-byte line", "a\n" + std::string(32, 'x') + "\n", "ok"},
      {"32,767 lines", many_lines, "ok"},
      {"32,768 lines", many_lines + "k", invalid},
      {"CR LF line ends", "あ\r\nい\r\nう", "ok"},
      {"not UTF-8", "a\n\xff\n", "ONNX inference: OCR dictionary is not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_dictionary(c.bytes);
    EXPECT_EQ(failure(), c.result);
  }
  put_dictionary("あ\r\nい\r\n");
  EXPECT_EQ(configure()->dictionary(), (std::vector<std::string>{"あ", "い"}));
}

TEST_F(OcrEngineSetupTest, TheRuntimeLibraryMustLieInAnAllowedFolder) {
  const std::string outside = tmp_ / "elsewhere/libonnxruntime.so.1";
  corvale::testing::write_file(outside, "runtime");
  std::filesystem::create_directories(models_ + "/folder.so");
  ASSERT_EQ(::symlink(outside.c_str(), (models_ + "/link-out.so").c_str()), 0);
  ASSERT_EQ(::symlink(config_.runtime_path.c_str(), (models_ + "/link-in.so").c_str()), 0);
  const std::pair<std::string, bool> cases[] = {
      {models_ + "/missing.so", false},
      {models_ + "/folder.so", false},
      {outside, false},
      {models_ + "/link-out.so", false},
      {models_ + "/../elsewhere/libonnxruntime.so.1", false},
      {"", false},
      {models_ + "/link-in.so", true}};
  for (const auto& [path, accepted] : cases) {
    config_.runtime_path = path;
    EXPECT_EQ(failure(), accepted ? "ok" : "native ONNX runtime unavailable: " + path) << path;
  }
  EXPECT_EQ(onnx_.loaded.size(), 1u);
  EXPECT_EQ(configure_ocr_engine(records::OcrConfig{config_}, {onnx_.layer(), {}}).error().kind,
            InferenceErrorKind::NativeRuntimeUnavailable);
  // The root, spelt any way, is no allowed folder: it would allow every file.
  const std::string root_link = tmp_ / "root";
  ASSERT_EQ(::symlink("/", root_link.c_str()), 0);
  for (const std::string& root : {std::string("/"), std::string("//"), root_link}) {
    EXPECT_EQ(configure_ocr_engine(records::OcrConfig{config_}, {onnx_.layer(), {root}})
                  .error()
                  .kind,
              InferenceErrorKind::NativeRuntimeUnavailable)
        << root;
  }
}

TEST(RuntimeFolders, TheModelsVariableAddsItsFolderOnlyWhenAccepted) {
  const std::optional<std::string> program = "/usr/lib/corvale";
  const struct {
    const char* models;
    std::vector<std::string> folders;
  } cases[] = {
      {nullptr, {"/d/com.quillory.organizer", "/usr/lib/corvale"}},
      {"/opt/ai/models.json", {"/opt/ai", "/d/com.quillory.organizer", "/usr/lib/corvale"}},
      {"/models.json", {"/d/com.quillory.organizer", "/usr/lib/corvale"}},
      {"models.json", {"/d/com.quillory.organizer", "/usr/lib/corvale"}},
      {"ai/models.json", {"/d/com.quillory.organizer", "/usr/lib/corvale"}},
      {"", {"/d/com.quillory.organizer", "/usr/lib/corvale"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(runtime_folders_of(c.models, "/d", "/h", program), c.folders)
        << (c.models ? c.models : "(unset)");
  EXPECT_EQ(runtime_folders_of(nullptr, "relative", "/h", std::nullopt),
            (std::vector<std::string>{"/h/.local/share/com.quillory.organizer"}));
}

TEST_F(OcrEngineSetupTest, ProvidersAreTriedInOrder) {
  config_.provider = ExecutionProvider::Auto;
  auto engine = configure();
  ASSERT_TRUE(engine.ok());
  EXPECT_EQ(engine->processor().provider, "cpu");
  using P = ExecutionProvider;
  EXPECT_EQ(onnx_.builds,
            (std::vector<std::pair<std::string, P>>{{config_.detection_path, P::Cuda},
                                                    {config_.detection_path, P::DirectMl},
                                                    {config_.detection_path, P::Cpu},
                                                    {config_.recognition_path, P::Cpu}}));
  onnx_.available = {};
  EXPECT_EQ(failure(), "ONNX inference: provider unavailable: cpu");
  config_.provider = ExecutionProvider::CoreMl;
  onnx_.available = {P::CoreMl};
  EXPECT_EQ(configure()->processor().provider, "coreml");
}

TEST_F(OcrEngineSetupTest, TheGraphContract) {
  const std::string single = "ONNX inference: expected single-input/single-output OCR graph";
  const std::string exported = "ONNX inference: " + std::string(kOcrExportContract);
  auto two_inputs = image_graph({1, 3, -1, -1});
  two_inputs.inputs.push_back(two_inputs.inputs[0]);
  struct Case {
    const char* name;
    testing::FakeGraph detection;
    testing::FakeGraph recognition;
    std::string result;
  } cases[] = {
      {"dynamic recogniser width", image_graph({1, 3, -1, -1}), image_graph({1, 3, 48, -1}), "ok"},
      {"fixed recogniser width", image_graph({-1, 3, -1, -1}), image_graph({1, 3, 48, 320}), "ok"},
      {"dynamic recogniser height", image_graph({1, 3, -1, -1}), image_graph({1, 3, -1, 320}),
       "ok"},
      {"another recogniser width", image_graph({1, 3, -1, -1}), image_graph({1, 3, 48, 480}),
       exported},
      {"recogniser of height 32", image_graph({1, 3, -1, -1}), image_graph({1, 3, 32, -1}),
       exported},
      {"detector of fixed height", image_graph({1, 3, 640, -1}), image_graph({1, 3, 48, -1}),
       exported},
      {"detector batch 2", image_graph({2, 3, -1, -1}), image_graph({1, 3, 48, -1}), exported},
      {"detector of one channel", image_graph({1, 1, -1, -1}), image_graph({1, 3, 48, -1}),
       exported},
      {"detector of three dimensions", image_graph({3, -1, -1}), image_graph({1, 3, 48, -1}),
       exported},
      {"f16 recogniser", image_graph({1, 3, -1, -1}),
       image_graph({1, 3, 48, -1}, TensorElement::Other), exported},
      {"two detector inputs", two_inputs, image_graph({1, 3, 48, -1}), single},
      {"two recogniser inputs", image_graph({1, 3, -1, -1}), two_inputs, single},
      {"the detector is tested first", image_graph({1, 3, 8, -1}), two_inputs, exported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    onnx_.graphs[config_.detection_path] = c.detection;
    onnx_.graphs[config_.recognition_path] = c.recognition;
    EXPECT_EQ(failure(), c.result);
  }
}

TEST_F(OcrEngineSetupTest, DummyAndUnwritableConfigurations) {
  auto dummy = configure_ocr_engine(records::OcrConfig{records::OcrDummy{}}, deps());
  ASSERT_FALSE(dummy.ok());
  EXPECT_EQ(records::to_string(dummy.error()), "test inference is disabled");
  EXPECT_EQ(records::inference_error_code(dummy.error()), "test_disabled");
  config_.detection_path = models_ + "/\xff.onnx";
  EXPECT_EQ(failure(), "ONNX inference: path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace corvale::worker
