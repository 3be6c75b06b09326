// The WD14 tagger over the real ONNX Runtime and the tiny models of
// make_models.py.
#include "inference/engine/wd14_engine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "inference/engine/wd14_pack.h"
#include "records/tagger_checks.h"

namespace corvale::inference {
namespace {

using records::ExecutionProvider;
using records::InferenceErrorKind;
using records::ModelConfig;
using records::TaggerConfig;
using namespace testing;

// Takes the model folder and the runtime path from `loaded_models()`. GoogleTest builds a new
// fixture object for each test, so `packs_` starts at 0 again every time. A fatal failure in
// `SetUp` keeps the test body from running with empty paths.
class Wd14EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const LoadedModels& m = loaded_models();
    ASSERT_TRUE(m.failure.empty()) << m.failure;
    folder_ = m.folder;
    runtime_ = m.runtime;
  }

  // The counter gives each pack of a test its own tag list file. With a shared name, a later pack
  // would overwrite the list whose digest an earlier configuration already holds, and loading that
  // one would then fail as a mismatch.
  ModelConfig pack(const std::string& model, const std::string& csv) {
    return wd14_pack(folder_, runtime_, model, csv, "tags" + std::to_string(++packs_) + ".csv");
  }

  // Takes the configuration by value, so a test can change its own copy after loading and load
  // again; an engine loaded earlier does not see the change.
  Result<std::unique_ptr<Wd14Engine>, records::InferenceError> load(TaggerConfig config) {
    return load_wd14_engine(std::move(config), {folder_});
  }

  // Writes over an image of the same name, so a test may reuse a name once the earlier file has
  // served.
  std::string image(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    corvale::testing::write_file(path, bytes);
    return path;
  }

  std::string folder_, runtime_;
  int packs_ = 0;
};

TEST_F(Wd14EngineTest, ModelContract) {
  struct Case {
    const char* model;
    size_t rows;
    std::string message;  // empty: loads
  } cases[] = {
      {"wd14.onnx", 4, ""},
      {"wd14.onnx", 3, std::string(kContractOutput)},
      {"wd14.onnx", 5, std::string(kContractOutput)},
      {"wd14_free.onnx", 2, ""},
      {"wd14_free.onnx", 9, ""},
      {"wd14_nchw.onnx", 4, std::string(kContractInput)},
      {"wd14_two.onnx", 4, std::string(kContractArity)},
      {"matmul.onnx", 2, std::string(kContractInput)},
      {"ocr_detector.onnx", 1, std::string(kContractInput)},
  };
  for (const Case& c : cases) {
    auto engine = load(pack(c.model, tag_rows(c.rows)));
    if (c.message.empty()) {
      ASSERT_TRUE(engine.ok()) << c.model << ": " << engine.error().message;
      EXPECT_EQ((*engine)->tags().size(), c.rows);
      continue;
    }
    ASSERT_FALSE(engine.ok()) << c.model << " " << c.rows;
    EXPECT_EQ(engine.error().kind, InferenceErrorKind::InvalidModelConfiguration) << c.model;
    EXPECT_EQ(engine.error().message, c.message) << c.model << " " << c.rows;
  }
}

TEST_F(Wd14EngineTest, LoadsInOrderAndStopsAtTheFirstFailure) {
  // The valid base that most cases below copy and then spoil. Where a copy has two faults, the
  // error that comes back shows which step runs first.
  const ModelConfig good = pack("wd14.onnx", tag_rows(4));
  struct Case {
    const char* what;
    TaggerConfig config;
    InferenceErrorKind kind;
    std::string message;
  };
  ModelConfig bad_model = good;
  bad_model.model_sha256 = std::string(64, '0');
  bad_model.runtime_path = folder_ + "/no-runtime.so";  // never reached
  // 64 times 'A' is a well-formed digest, so it passes the field check and fails only when
  // compared with the file. The missing runtime is a second fault that must not be the one
  // reported.
  ModelConfig bad_tags = good;
  bad_tags.tags_sha256 = std::string(64, 'A');
  bad_tags.runtime_path = folder_ + "/no-runtime.so";
  ModelConfig no_runtime = good;
  no_runtime.runtime_path = folder_ + "/no-runtime.so";
  // `pack` hashes the file as written, so this list passes its digest check even without a
  // category column. The table expects the runtime error for it, so the header has not been looked
  // at by then.
  ModelConfig no_csv_column = pack("wd14.onnx", "name,count\na,1\n");
  no_csv_column.runtime_path = folder_ + "/no-runtime.so";  // the CSV comes first
  // The length is right, 64 characters, but 'g' is no hex digit. This is refused as a bad
  // configuration, not as a file that differs.
  ModelConfig bad_sha = good;
  bad_sha.model_sha256 = std::string(63, 'a') + "g";
  ModelConfig no_file = good;
  no_file.model_path = folder_ + "/absent.onnx";
  ModelConfig empty_csv = pack("wd14.onnx", "name,category\n");
  // All but the provider is valid, so the load gets as far as asking the runtime for DirectMl.
  ModelConfig cuda = good;
  cuda.provider = ExecutionProvider::DirectMl;

  // A delay of 60'000 is still within the limit, and the dummy is then refused for being a dummy;
  // 60'001 fails on the limit, which is therefore checked first. An empty message means that only
  // the error's kind is compared.
  const Case cases[] = {
      {"dummy at the longest delay", records::DummyConfig{{{"a", 1}}, 60'000},
       InferenceErrorKind::TestInferenceDisabled, ""},
      {"dummy beyond it", records::DummyConfig{{}, 60'001},
       InferenceErrorKind::InvalidModelConfiguration, std::string(records::kTestDelayTooLong)},
      {"bad digest field", bad_sha, InferenceErrorKind::InvalidModelConfiguration,
       std::string(records::kBadSha256Field)},
      {"model digest differs", bad_model, InferenceErrorKind::ModelPackIntegrityMismatch,
       good.model_path},
      {"tag list digest differs", bad_tags, InferenceErrorKind::ModelPackIntegrityMismatch,
       good.tags_path},
      {"model missing", no_file, InferenceErrorKind::ModelPackUnavailable, ""},
      {"runtime missing", no_runtime, InferenceErrorKind::NativeRuntimeUnavailable,
       no_runtime.runtime_path},
      {"CSV without category", no_csv_column, InferenceErrorKind::NativeRuntimeUnavailable,
       no_csv_column.runtime_path},
      {"header-only CSV", empty_csv, InferenceErrorKind::InvalidModelConfiguration,
       std::string(kEmptyTagCsv)},
      {"provider not in the runtime", cuda, InferenceErrorKind::OnnxInference,
       "DirectMl is unavailable in this runtime"},
  };
  for (const Case& c : cases) {
    auto engine = load(c.config);
    ASSERT_FALSE(engine.ok()) << c.what;
    EXPECT_EQ(engine.error().kind, c.kind) << c.what << ": " << engine.error().message;
    if (!c.message.empty()) {
      EXPECT_EQ(engine.error().message, c.message) << c.what;
    }
  }

  // The runtime check comes after the tag list's digest but before its
  // reading: a good runtime shows the reader's own text.
  ModelConfig csv_only = no_csv_column;
  csv_only.runtime_path = runtime_;
  auto engine = load(csv_only);
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error().kind, InferenceErrorKind::InvalidModelConfiguration);
  EXPECT_EQ(engine.error().message, "tag CSV header has no `category` column");
}

TEST_F(Wd14EngineTest, IdentityOfALoadedEngine) {
  ModelConfig config = pack("wd14.onnx", tag_rows(4));
  // The expected `artifact_sha256` below is this upper-case text, so the identity carries the
  // digest as it was configured, not in a normalised form.
  for (char& ch : config.model_sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));  // case is ignored
  // Digest and manifest are computed from the configuration as given, with Auto still in it, while
  // the identity's `provider` names the one that was actually built, "cpu".
  config.provider = ExecutionProvider::Auto;
  auto engine = load(config);
  ASSERT_TRUE(engine.ok()) << engine.error().message;
  const std::string digest = MUST(records::vision_config_digest(TaggerConfig{config}));
  std::string manifest;
  MUST(records::write_tagger_config(TaggerConfig{config}, manifest));
  const records::ProcessorInfo expected{.id = "wd14:" + digest,
                                        .engine = "onnx",
                                        .model_name = "wd-v1-4-convnextv2-tagger-v2",
                                        .model_revision = "test-rev",
                                        .artifact_sha256 = config.model_sha256,
                                        .license_spdx = "Apache-2.0",
                                        .config_digest = digest,
                                        .provider = "cpu",
                                        .precision = "f32",
                                        .manifest_json = manifest};
  EXPECT_EQ((*engine)->processor(), expected);
  EXPECT_EQ((*engine)->provider(), ExecutionProvider::Cpu);

  // Only the channel order differs: another digest.
  ModelConfig rgb = config;
  rgb.channel_order = records::ChannelOrder::Rgb;
  auto other = load(rgb);
  ASSERT_TRUE(other.ok());
  EXPECT_NE((*other)->processor().config_digest, digest);
}

// An accelerator's label also names the CPU, because ONNX Runtime can run operators that the
// accelerator does not support on its CPU provider.
TEST_F(Wd14EngineTest, ProviderLabels) {
  EXPECT_EQ(wd14_provider_label(ExecutionProvider::Cpu), "cpu");
  EXPECT_EQ(wd14_provider_label(ExecutionProvider::Cuda), "cuda+cpu");
  EXPECT_EQ(wd14_provider_label(ExecutionProvider::DirectMl), "directml+cpu");
  EXPECT_EQ(wd14_provider_label(ExecutionProvider::CoreMl), "coreml+cpu");
}

// With a default of 3500, 0.35 is kept, so the limit is inclusive. 0.34999 would round to 3500 but
// is dropped, so the threshold applies to the unrounded value. 0.99996 becomes 10000. The 1.0 of
// "general" is not reported, as its row has category 9, and 0.5 misses the 6000 set for category
// 4.
TEST_F(Wd14EngineTest, TagsAnImageWithExactProbabilities) {
  ModelConfig config = pack("wd14_const.onnx", kConstTags);
  config.thresholds = {3500, {{4, 6000}}, {}};
  auto engine = load(config);
  ASSERT_TRUE(engine.ok()) << engine.error().message;
  const std::vector<records::ResultTag> expected = {{"kept_at_threshold", 3500},
                                                    {"rounds_up", 10000}};
  // A PNG under its own name, under a .jpg name, and a large side.
  for (const std::string& path :
       {image("red.png", png_bytes(40, 30, {255, 0, 0})),
        image("png-inside.jpg", png_bytes(3, 5, {1, 2, 3, 4})),
        image("long.png", png_bytes(6688, 1, {9, 9, 9}))}) {
    // The model's outputs are constant, so the same tags for each path show that the image was
    // decoded and accepted. A PNG named .jpg passes because the content decides, not the name.
    auto tags = (*engine)->tag_image(path);
    ASSERT_TRUE(tags.ok()) << path << ": " << tags.error().message;
    EXPECT_EQ(*tags, expected) << path;
  }
  // The half row is kept once its category's threshold allows it.
  config.thresholds.by_tag["half, of it"] = 5000;
  // A threshold by tag wins over the one of its category: 5000 replaces 6000 for this row, and 0.5
  // just reaches it.
  auto lower = load(config);
  ASSERT_TRUE(lower.ok());
  auto tags = (*lower)->tag_image(image("red.png", png_bytes(4, 4, {255, 0, 0})));
  ASSERT_TRUE(tags.ok());
  // Results follow the order of the tag list, not the score, so the list's last row comes last.
  EXPECT_EQ(tags->back(), (records::ResultTag{"half, of it", 5000}));
}

TEST_F(Wd14EngineTest, ChannelOrderReachesTheModel) {
  // wd14.onnx: sigmoid(mean over pixels @ w), w[r][c] = ((r*4+c)%7-3)/4.
  for (records::ChannelOrder order : {records::ChannelOrder::Bgr, records::ChannelOrder::Rgb}) {
    ModelConfig config = pack("wd14.onnx", tag_rows(4));
    config.channel_order = order;
    // A threshold of 0 keeps all four tags, which lets the loop below use `c` as the index into
    // the result.
    config.thresholds.default_bp = 0;
    auto engine = load(config);
    ASSERT_TRUE(engine.ok()) << engine.error().message;
    auto tags = (*engine)->tag_image(image("red.png", png_bytes(448, 448, {255, 0, 0})));
    ASSERT_TRUE(tags.ok()) << tags.error().message;
    ASSERT_EQ(tags->size(), 4u);
    // Red lands in channel 0 for Rgb and in channel 2 for Bgr, with samples left at 0 to 255. For
    // c = 3 the weights are w[0][3] = 0 and w[2][3] = 0.25: Rgb gives logit 0 and 5000, Bgr gives
    // 63.75 and 10000. A swapped order cannot pass.
    const double mean[3] = {order == records::ChannelOrder::Rgb ? 255.0 : 0.0, 0.0,
                            order == records::ChannelOrder::Rgb ? 0.0 : 255.0};
    const auto w = model_weights(3, 4);
    for (int c = 0; c < 4; ++c) {
      double logit = 0;
      for (int r = 0; r < 3; ++r) logit += mean[r] * w[r * 4 + c];
      const double bp = std::round(10000.0 / (1.0 + std::exp(-logit)));
      EXPECT_NEAR((*tags)[c].second, bp, 1.0) << c;
      EXPECT_EQ((*tags)[c].first, "t" + std::to_string(c));
    }
  }
}

TEST_F(Wd14EngineTest, RefusesImagesAndOutputsOutsideItsBudgets) {
  auto engine = load(pack("wd14_const.onnx", kConstTags));
  ASSERT_TRUE(engine.ok()) << engine.error().message;
  std::filesystem::create_directories(folder_ + "/a-folder.png");
  struct Case {
    const char* what;
    std::string path;
    std::string message;  // empty: any decoder text
  };
  // Rows without a message end in text that is only checked for being there. The cut PNG keeps its
  // 8-byte signature, the 25-byte IHDR chunk and 7 bytes of the next chunk, so its header is
  // intact but the pixels are gone. 6689 x 1 has few pixels but is refused for the square it would
  // be padded to, where 6688 x 1 passes in the test above. 6000 x 6000 needs no padding and has a
  // shorter side, so its 36,000,000 pixels are what is refused.
  const Case cases[] = {
      {"missing file", folder_ + "/absent.png", folder_ + "/absent.png: No such file or directory"},
      {"a folder", folder_ + "/a-folder.png", folder_ + "/a-folder.png: not a regular file"},
      {"not an image", image("text.png", "hello, world"), ""},
      {"unknown format", image("text.bin", "hello, world"), "unknown image format"},
      {"damaged PNG", image("cut.png", png_bytes(8, 8, {1, 2, 3}).substr(0, 40)), ""},
      {"wider than the decoder limit", image("wide.png", png_bytes(16'385, 1, {0, 0, 0})), ""},
      {"square padding", image("pad.png", png_bytes(6689, 1, {0, 0, 0})),
       std::string(kDeclaredBudget)},
      {"pixels", image("big.png", png_bytes(6000, 6000, {0, 0, 0})), std::string(kDeclaredBudget)},
  };
  for (const Case& c : cases) {
    auto tags = (*engine)->tag_image(c.path);
    ASSERT_FALSE(tags.ok()) << c.what;
    // Even a missing file or a folder counts as `ImageDecode`: the kind tells the caller that the
    // image is at fault, not the model.
    EXPECT_EQ(tags.error().kind, InferenceErrorKind::ImageDecode) << c.what;
    if (!c.message.empty()) {
      EXPECT_EQ(tags.error().message, c.message) << c.what;
    } else {
      EXPECT_FALSE(tags.error().message.empty()) << c.what;
    }
  }

  // A free output dimension loads with any row count; a run whose output
  // then differs from the tag list is refused.
  auto free = load(pack("wd14_free.onnx", tag_rows(3)));
  ASSERT_TRUE(free.ok()) << free.error().message;
  auto tags = (*free)->tag_image(image("ok.png", png_bytes(2, 2, {0, 0, 0})));
  ASSERT_FALSE(tags.ok());
  // The image is valid and the model has run, so this is an inference error and not an image
  // error.
  EXPECT_EQ(tags.error().kind, InferenceErrorKind::OnnxInference);
  EXPECT_EQ(tags.error().message, kOutputShape);
}

}  // namespace
}  // namespace corvale::inference
