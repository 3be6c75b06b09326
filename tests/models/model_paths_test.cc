/*
 * Covers how the manifest is found and how paths inside it are resolved. The string rules are
 * tested as tables without touching the disk; the choice between two folders and the load by bare
 * name use real temporary folders. The rules meet in the last test, where a manifest name without
 * a folder leaves model paths relative.
 */
#include "models/model_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "models/model_manifest.h"
#include "support/files.h"
#include "support/scoped_cwd.h"
#include "support/temp_dir.h"

namespace corvale::models {
namespace {

TEST(ModelPaths, ResolveAndFolderRules) {
  const struct {
    std::string folder, path, resolved;
  } cases[] = {
      {"/f", "model.onnx", "/f/model.onnx"},        {"/f", "sub/model.onnx", "/f/sub/model.onnx"},
      {"/f", "/abs/model.onnx", "/abs/model.onnx"}, {"", "model.onnx", "model.onnx"},
      {".", "model.onnx", "./model.onnx"},
  };
  // An empty folder adds nothing to the path, while "." stays visible as "./". Absolute paths
  // ignore the folder.
  for (const auto& c : cases) EXPECT_EQ(resolve_model_path(c.folder, c.path), c.resolved);
  EXPECT_EQ(manifest_folder("/opt/ai/models.json"), "/opt/ai");
  // A bare name gives an empty folder, not ".", so resolve_model_path returns relative paths
  // unchanged. "/" and the empty string give "." instead.
  EXPECT_EQ(manifest_folder("models.json"), "");
  EXPECT_EQ(manifest_folder("/"), ".");
  EXPECT_EQ(manifest_folder(""), ".");
}

TEST(ModelPaths, TheModelsVariableMustNameAFileBelowAFolderOtherThanTheRoot) {
  // The root check looks at the folder the path leads to, not at its spelling:
  // "/opt/../models.json" and "/./models.json" both end in the root and are refused. Each message
  // quotes the value as it was given.
  const struct {
    std::string value;
    std::string refusal;  // "" when accepted
  } cases[] = {
      {"/opt/ai/models.json", ""},
      {"/home/u/.local/share/m.json", ""},
      {"/opt/models.json", ""},
      {"/opt/ai/", ""},  // a folder: the manifest read fails later, as for any folder
      {"/models.json", "QUILLORY_MODELS names a manifest in the root folder: /models.json"},
      {"//models.json", "QUILLORY_MODELS names a manifest in the root folder: //models.json"},
      {"/./models.json", "QUILLORY_MODELS names a manifest in the root folder: /./models.json"},
      {"/opt/../models.json",
       "QUILLORY_MODELS names a manifest in the root folder: /opt/../models.json"},
      {"/", "QUILLORY_MODELS names a manifest in the root folder: /"},
      {"models.json", "QUILLORY_MODELS is not an absolute path: models.json"},
      {"./ai/models.json", "QUILLORY_MODELS is not an absolute path: ./ai/models.json"},
      {"", "QUILLORY_MODELS is empty; it must name the manifest by an absolute path"},
  };
  for (const auto& c : cases) {
    auto checked = checked_models_env(c.value);
    if (c.refusal.empty()) {
      ASSERT_TRUE(checked.ok()) << c.value << ": " << checked.error();
      // An accepted value comes back unchanged.
      EXPECT_EQ(*checked, c.value);
    } else {
      ASSERT_FALSE(checked.ok()) << c.value;
      EXPECT_EQ(checked.error(), c.refusal);
    }
  }
}

TEST(ModelPaths, LocateTakesAnythingInTheFirstFolder) {
  testing::TempDir first, second;
  // With nothing in the first folder, the path in the second is returned although no file exists
  // there. Only the second path has the ai part.
  EXPECT_EQ(locate_model_manifest(first.path(), second.path()), second / "ai/models.json");
  std::filesystem::create_directory(first / "models.json");
  // A folder named models.json is enough to win. There is no fallback to the second folder, so the
  // later load reports the manifest as missing.
  EXPECT_EQ(locate_model_manifest(first.path(), second.path()), first / "models.json");
  std::filesystem::remove(first / "models.json");
  testing::write_file(first / "models.json", "{}");
  EXPECT_EQ(locate_model_manifest(first.path(), second.path()), first / "models.json");
}

TEST(ModelPaths, ABareManifestNameResolvesAgainstTheWorkingFolder) {
  testing::TempDir dir;
  testing::write_file(dir / "models.json",
                      R"({"audio":{"asr":{"Whisper":{"model_path":"ggml.bin","model_sha256":"d",)"
                      R"("language":null,"model_revision":"r","license_spdx":"MIT"}}}})");
  // The lambda ends the scope of the changed working folder right after the load, before the
  // assertions run and before dir is destroyed.
  auto m = [&] {
    testing::ScopedCwd cwd(dir.path());
    return load_model_manifest("models.json");
  }();
  ASSERT_TRUE(m.ok());
  // The path stays relative, so it depends on the working folder at the time the model is opened.
  EXPECT_EQ(std::get<records::WhisperConfig>(m->audio->asr).model_path, "ggml.bin");
}

}  // namespace
}  // namespace corvale::models
