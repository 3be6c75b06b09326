// Where the AI model manifest lies, and how the paths inside it are read.
//
// locate_model_manifest(first, second): "<first>/models.json" when anything
// exists there (a file, a folder; a link counts when its target exists),
// else "<second>/ai/models.json", which is not looked at. Never fails.
//
// resolve_model_path(folder, path): an absolute path (one that starts with
// "/") stays as it is; any other is joined to `folder`. An empty folder
// leaves a relative path relative, that is, to the working folder.
//
// manifest_folder(manifest_path): the folder that relative model paths are
// joined to: the manifest path's parent ("" for a bare file name), or "."
// when the path has none at all (empty, or a root).
//
// checked_models_env(value): the manifest path QUILLORY_MODELS names, or
// why it is refused. Its folder is trusted as a home of model files (the
// ONNX Runtime library among them), so the value must be an absolute path
// whose folder, once "." and ".." are taken out, is not "/"; an empty or
// relative value would make the working folder such a home. A refused
// value is reported by the caller and treated as if the variable were not
// set.
#pragma once  // Map: docs/architecture.md#models

#include <string>
#include <string_view>

#include "base/result.h"

namespace corvale::models {

inline constexpr std::string_view kManifestFileName = "models.json";

std::string locate_model_manifest(std::string_view first_folder, std::string_view second_folder);

std::string resolve_model_path(std::string_view folder, std::string_view path);

std::string manifest_folder(std::string_view manifest_path);

inline constexpr std::string_view kModelsEnvName = "QUILLORY_MODELS";

Result<std::string, std::string> checked_models_env(std::string_view value);

}  // namespace corvale::models
