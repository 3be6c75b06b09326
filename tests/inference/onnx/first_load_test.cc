// The first load of ONNX Runtime in a process where nothing is loaded yet:
// refused and failing loads leave nothing loaded, then eight threads load
// the runtime at once and it is opened once, and a later path changes
// nothing. One case, in this order, since the runtime stays loaded for the
// life of the process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "inference/onnx/onnx_runtime.h"
#include "inference/onnx/test_models.h"
#include "records/inference_error.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::inference {
namespace {

using records::InferenceError;
using records::InferenceErrorKind;

TEST(OnnxRuntimeFirstLoad, FailuresLeaveNothingLoadedThenOneLoadServesEveryCaller) {
  corvale::testing::TempDir tmp;
  const std::string models = tmp / "models";
  const std::vector<std::string> folders{models};
  std::filesystem::create_directories(models + "/folder.so");
  std::string junk;
  while (junk.size() < 4096) junk += "this is no shared library\n";
  corvale::testing::write_file(models + "/junk.so", junk);
  std::filesystem::copy_file("/lib/x86_64-linux-gnu/libz.so.1", models + "/libz.so.1");
  const std::string outside = testing::copy_runtime(tmp / "elsewhere");

  // Refused by the file rule: the path itself is the message.
  for (const std::string& path : {models + "/folder.so", models + "/missing.so", outside}) {
    auto loaded = load_onnx_runtime(path, folders);
    ASSERT_FALSE(loaded.ok()) << path;
    EXPECT_EQ(loaded.error(), (InferenceError{InferenceErrorKind::NativeRuntimeUnavailable, path}));
  }
  // Refused by the loader: its own text.
  const struct {
    std::string path;
    std::string text;
  } loader_failures[] = {
      {models + "/junk.so", models + "/junk.so: invalid ELF header"},
      {models + "/libz.so.1", "undefined symbol: OrtGetApiBase"},
  };
  for (const auto& c : loader_failures) {
    auto loaded = load_onnx_runtime(c.path, folders);
    ASSERT_FALSE(loaded.ok()) << c.path;
    EXPECT_EQ(loaded.error().kind, InferenceErrorKind::NativeRuntimeUnavailable);
    EXPECT_NE(loaded.error().message.find(c.text), std::string::npos) << loaded.error().message;
    EXPECT_EQ(records::inference_error_code(loaded.error()), "runtime_missing");
  }
  EXPECT_EQ(onnx_runtime_in_use(), std::nullopt);
  EXPECT_EQ(onnx_runtime_library_opens(), 0u);

  const std::string first = testing::copy_runtime(models);
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { ok[i] = load_onnx_runtime(first, folders).ok() ? 1 : 0; });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok, std::vector<int>(8, 1));
  EXPECT_EQ(onnx_runtime_library_opens(), 1u);
  EXPECT_EQ(onnx_runtime_in_use(), std::filesystem::canonical(first).string());

  // Another accepted path: success, and the first library stays in use.
  const std::string second = testing::copy_runtime(models, "libonnxruntime-copy.so.1");
  EXPECT_TRUE(load_onnx_runtime(second, folders).ok());
  EXPECT_EQ(onnx_runtime_library_opens(), 1u);
  EXPECT_EQ(onnx_runtime_in_use(), std::filesystem::canonical(first).string());
  // The file rule still holds once loaded.
  EXPECT_EQ(load_onnx_runtime(outside, folders).error(),
            (InferenceError{InferenceErrorKind::NativeRuntimeUnavailable, outside}));
}

}  // namespace
}  // namespace corvale::inference
