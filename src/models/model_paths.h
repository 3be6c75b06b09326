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
#pragma once  // Map: docs/architecture.md#models

#include <string>
#include <string_view>

namespace corvale::models {

inline constexpr std::string_view kManifestFileName = "models.json";

std::string locate_model_manifest(std::string_view first_folder, std::string_view second_folder);

std::string resolve_model_path(std::string_view folder, std::string_view path);

std::string manifest_folder(std::string_view manifest_path);

}  // namespace corvale::models
