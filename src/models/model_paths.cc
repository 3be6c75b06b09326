/*
 * Works out model paths as text; only locate_model_manifest consults the file system. The folder
 * from manifest_folder is what resolve_model_path expects as its first argument.
 */
#include "models/model_paths.h"

#include <filesystem>
#include <system_error>

#include "base/utf8.h"

namespace corvale::models {

namespace fs = std::filesystem;

std::string locate_model_manifest(std::string_view first_folder, std::string_view second_folder) {
  const fs::path first = fs::path(first_folder) / kManifestFileName;
  std::error_code ec;
  // The error_code overload does not throw on a failed lookup, such as a denied folder; it yields
  // false and the second folder is used.
  if (fs::exists(first, ec)) return first.string();
  return (fs::path(second_folder) / "ai" / kManifestFileName).string();
}

std::string resolve_model_path(std::string_view folder, std::string_view path) {
  if (path.starts_with('/') || folder.empty()) return std::string(path);
  return (fs::path(folder) / fs::path(path)).string();
}

std::string manifest_folder(std::string_view manifest_path) {
  const fs::path p(manifest_path);
  if (p.empty() || p == p.root_path()) return ".";
  return p.parent_path().string();
}

Result<std::string, std::string> checked_models_env(std::string_view value) {
  const std::string name(kModelsEnvName);
  if (value.empty()) return Err{name + " is empty; it must name the manifest by an absolute path"};
  if (!value.starts_with('/'))
    return Err{name + " is not an absolute path: " + utf8_lossy(value)};
  // Normalising is textual and follows no links: "/a/../models.json" becomes "/models.json" and is
  // refused, while "/a/../m/models.json" passes. The caller still receives the value as written.
  const fs::path normal = fs::path(value).lexically_normal();
  if (normal == normal.root_path() || normal.parent_path() == normal.root_path())
    return Err{name + " names a manifest in the root folder: " + utf8_lossy(value)};
  return std::string(value);
}

}  // namespace corvale::models
