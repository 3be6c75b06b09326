// Fixtures for tests over the real ONNX Runtime: the fetched runtime library
// copied into a test's own folder (owned by the test's user, mode 0644, as
// the runtime rule wants) and the tiny models of make_models.py written into
// a folder at test time, with the weights they were made with.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "inference/onnx/onnx_runtime.h"
#include "support/temp_dir.h"

namespace corvale::inference::testing {

inline constexpr const char* kRuntimeFileName = "libonnxruntime.so.1";

// Copies the fetched runtime to `folder`/`name`; the copy's path.
inline std::string copy_runtime(const std::string& folder,
                                const std::string& name = kRuntimeFileName) {
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + name;
  std::filesystem::copy_file(REAL_ONNXRUNTIME_LIBRARY, path,
                             std::filesystem::copy_options::overwrite_existing);
  ::chmod(path.c_str(), 0644);
  return path;
}

// Runs make_models.py into `folder`; true on success.
inline bool make_models(const std::string& folder) {
  const std::string cmd = std::string("'") + SYSTEM_PYTHON + "' '" + CORVALE_SOURCE_DIR +
                          "/tests/inference/onnx/make_models.py' '" + folder + "'";
  return std::system(cmd.c_str()) == 0;
}

// The weights of a rows x cols matrix of the models, row-major.
inline std::vector<float> model_weights(int rows, int cols) {
  std::vector<float> w;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) w.push_back(static_cast<float>(((r * cols + c) % 7 - 3) * 0.25));
  return w;
}

// A folder of this process with the runtime copied in and loaded, and the
// models made; `failure` tells a step that failed.
struct LoadedModels {
  corvale::testing::TempDir dir;
  std::string folder;
  std::string runtime;
  std::string failure;
};

// The folder (with the runtime file) is removed when the process ends; the
// mapped library stays usable.
inline const LoadedModels& loaded_models() {
  static LoadedModels m;
  static const bool ready = [] {
    m.folder = m.dir / "models";
    m.runtime = copy_runtime(m.folder);
    if (auto loaded = load_onnx_runtime(m.runtime, {m.folder}); !loaded.ok()) {
      m.failure = loaded.error().message;
    } else if (!make_models(m.folder)) {
      m.failure = "make_models.py failed";
    }
    return true;
  }();
  (void)ready;
  return m;
}

}  // namespace corvale::inference::testing
