#include "worker/media_engine/runtime_file.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/diagnostic_line.h"
#include "models/model_paths.h"

namespace corvale::worker {

namespace {

std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::vector<std::string> runtime_folders_of(const char* models, const char* data_home,
                                            const char* home,
                                            const std::optional<std::string>& program_folder) {
  std::vector<std::string> folders;
  if (models != nullptr) {
    if (auto checked = models::checked_models_env(models); checked.ok())
      folders.push_back(parent_of(*checked));
  }
  if (data_home && data_home[0] == '/') {
    folders.push_back(std::string(data_home) + "/com.quillory.organizer");
  } else if (home && home[0] == '/') {
    folders.push_back(std::string(home) + "/.local/share/com.quillory.organizer");
  }
  if (program_folder) folders.push_back(*program_folder);
  return folders;
}

std::vector<std::string> runtime_folders() {
  const char* models = std::getenv(std::string(models::kModelsEnvName).c_str());
  if (models != nullptr) {
    if (auto checked = models::checked_models_env(models); !checked.ok())
      write_diagnostic_line(checked.error() + "; ignored");
  }
  std::optional<std::string> program_folder;
  if (auto exe = real_path("/proc/self/exe")) program_folder = parent_of(*exe);
  return runtime_folders_of(models, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                            program_folder);
}

}  // namespace corvale::worker
