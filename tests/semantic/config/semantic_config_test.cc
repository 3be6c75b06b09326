/*
 * Checks how a semantic config file is loaded, how its digest is formed and how an embedding is
 * checked. The load tests write a config into a temporary folder, call load_semantic_config and
 * look either at the resolved fields or at the exact error. The digest test compares with the
 * output of an external tool, then changes one group of fields at a time to see which ones count.
 * The embedding test feeds vectors around the required 768 values and compares the scaled results
 * with norms worked out by hand.
 */
#include "semantic/config/semantic_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/hash_oracles.h"
#include "support/scoped_cwd.h"
#include "support/temp_dir.h"

namespace corvale::semantic {
namespace {

// Both arguments are pasted into the JSON unescaped, so they must hold no bare quote or backslash.
// `extra` lands right before the closing brace and has to bring its own leading comma.
std::string config_json(const std::string& vision_path = "vision.onnx",
                        const std::string& extra = "") {
  return R"({"vision_path":")" + vision_path +
         R"(","text_path":"/abs/text.onnx","tokenizer_path":"tok/tokenizer.json",)"
         R"("runtime_path":"libonnxruntime.so.1","vision_sha256":"AA11","text_sha256":"bb22",)"
         R"("tokenizer_sha256":"cc33","revision":"r3","license_spdx":"Apache-2.0")" +
         extra + "}";
}

TEST(LoadSemanticConfig, ResolvesRelativePathsBesideTheFile) {
  testing::TempDir dir;
  const std::string path = dir / "semantic.json";
  testing::write_file(path, config_json());
  auto config = load_semantic_config(path);
  ASSERT_TRUE(config.ok()) << config.error();
  // Relative paths are joined to the folder of the config file, not to the working directory; the
  // absolute text path comes back unchanged.
  EXPECT_EQ(config->vision_path, dir / "vision.onnx");
  EXPECT_EQ(config->text_path, "/abs/text.onnx");
  EXPECT_EQ(config->tokenizer_path, dir / "tok/tokenizer.json");
  EXPECT_EQ(config->runtime_path, dir / "libonnxruntime.so.1");
  EXPECT_EQ(config->vision_sha256, "AA11");  // as written
  EXPECT_EQ(config->revision, "r3");
  EXPECT_EQ(config->license_spdx, "Apache-2.0");
}

TEST(LoadSemanticConfig, SizeLimitComesBeforeParsing) {
  testing::TempDir dir;
  const std::string path = dir / "semantic.json";
  std::string text = config_json();
  // Padding to exactly the limit shows that the limit itself is still accepted.
  text.resize(kMaxSemanticConfigBytes, ' ');  // trailing white space is allowed
  testing::write_file(path, text);
  EXPECT_TRUE(load_semantic_config(path).ok());
  // One byte over the limit, and not valid JSON either: getting the size error rather than a
  // syntax error proves that the size is checked first.
  testing::write_file(path, std::string(kMaxSemanticConfigBytes + 1, '{'));
  auto too_large = load_semantic_config(path);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error(), "semantic config too large");
}

TEST(LoadSemanticConfig, ErrorsNameTheirCause) {
  testing::TempDir dir;
  const std::string path = dir / "semantic.json";
  std::string no_licence = config_json();
  // Cuts out the comma, key and value together, so that what remains is valid JSON and the absent
  // field is its only defect.
  no_licence.replace(no_licence.find(R"(,"license_spdx")"),
                     std::string(R"(,"license_spdx":"Apache-2.0")").size(), "");
  const struct {
    std::string text;
    std::string starts_with;
  } cases[] = {
      {config_json("vision.onnx", R"(,"extra":"x")"), "unknown field `extra`"},
      {no_licence, "missing field `license_spdx`"},
      {R"({"vision_path":5})", "invalid type"},
      {"\xEF\xBB\xBF" + config_json(), ""},
      {config_json() + " x", ""},
  };
  // The byte order mark and trailing text cases give an empty prefix, which any message starts
  // with; for them only the position in the message is checked.
  for (const auto& c : cases) {
    testing::write_file(path, c.text);
    auto r = load_semantic_config(path);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_TRUE(r.error().starts_with(c.starts_with)) << r.error();
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
  // With no file there is no text to point into, so the message is the system's reason alone,
  // without a line.
  auto missing = load_semantic_config(dir / "none.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(LoadSemanticConfig, ABareFileNameHasNoModelFolder) {
  testing::TempDir dir;
  testing::write_file(dir / "semantic.json", config_json());
  // The lambda bounds the life of the directory guard to the load itself. The file does exist
  // there, so the error is about the name having no folder part, not about a file that cannot be
  // found.
  auto r = [&] {
    testing::ScopedCwd cwd(dir.path());
    return load_semantic_config("semantic.json");
  }();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "model directory missing");
}

TEST(SemanticConfigDigest, HashesTheRecipeOfTheThreeDigestsOnly) {
  Config config{.vision_path = "/a/v.onnx",
                .text_path = "/a/t.onnx",
                .tokenizer_path = "/a/tok.json",
                .runtime_path = "/a/rt.so",
                .vision_sha256 = "AA11",
                .text_sha256 = "bb22",
                .tokenizer_sha256 = "cc33",
                .revision = "r1",
                .license_spdx = "MIT"};
  const std::string digest = semantic_config_digest(config);
  EXPECT_EQ(kSemanticRecipePrefix.size(), 63u);
  // The hashed text is the prefix followed by the three digests joined with colons, in the order
  // vision, text, tokenizer.
  EXPECT_EQ(digest,
            testing::tool_digest("b3sum", std::string(kSemanticRecipePrefix) + "AA11:bb22:cc33"));

  // Paths, revision and licence may change without changing the digest.
  Config moved = config;
  moved.vision_path = "/b/v.onnx";
  moved.runtime_path = "rt.so";
  moved.revision = "r2";
  moved.license_spdx = "Apache-2.0";
  EXPECT_EQ(semantic_config_digest(moved), digest);
  Config retokenized = config;
  retokenized.tokenizer_sha256 = "cc34";
  EXPECT_NE(semantic_config_digest(retokenized), digest);
  // Digests enter the hash as written, so AA11 and aa11 give different results although they are
  // the same hex value.
  Config lower = config;
  lower.vision_sha256 = "aa11";
  EXPECT_NE(semantic_config_digest(lower), digest);
}

TEST(CheckEmbedding, RefusesBadVectorsAndScalesToUnitLength) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The bad values sit in the middle and at the very last index, so a scan that stops early would
  // let one through.
  std::vector<float> with_nan(768, 1.0f);
  with_nan[300] = nan;
  std::vector<float> with_inf(768, 1.0f);
  with_inf[767] = -inf;
  // A zero vector has the right size and finite values but no direction to scale, hence an error
  // of its own.
  const struct {
    std::vector<float> values;
    std::string error;
  } refused[] = {
      {std::vector<float>(767, 1.0f), "invalid embedding dimension/value"},
      {std::vector<float>(769, 1.0f), "invalid embedding dimension/value"},
      {with_nan, "invalid embedding dimension/value"},
      {with_inf, "invalid embedding dimension/value"},
      {std::vector<float>(768, 0.0f), "empty embedding"},
  };
  for (const auto& c : refused) {
    auto r = check_embedding(c.values);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }

  auto threes = check_embedding(std::vector<float>(768, 3.0f));
  ASSERT_TRUE(threes.ok());
  // The norm of 768 threes is sqrt(6912), about 83.14, so each value becomes about 0.0361, the
  // same as 1/sqrt(768).
  const float expected = 3.0f / std::sqrt(768.0f * 9.0f);
  for (float v : *threes) EXPECT_FLOAT_EQ(v, expected);
  EXPECT_NEAR(expected, 1.0 / std::sqrt(768.0), 1e-7);

  // 1.44 + 2.56 = 4, so the norm is 2 and the values are halved; signs and zeros are kept.
  std::vector<float> norm_two(768, 0.0f);
  norm_two[0] = 1.2f;
  norm_two[5] = -1.6f;
  auto halved = check_embedding(norm_two);
  ASSERT_TRUE(halved.ok());
  EXPECT_FLOAT_EQ((*halved)[0], 0.6f);
  EXPECT_FLOAT_EQ((*halved)[5], -0.8f);
  EXPECT_EQ((*halved)[1], 0.0f);
}

}  // namespace
}  // namespace corvale::semantic
