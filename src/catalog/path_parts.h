// Splitting of native paths ('/' separated bytes) into the name components
// that code recognition and title lookup walk.
#pragma once

#include <string_view>
#include <vector>

namespace corvale::catalog {

// One component of a path. `name` is empty for a component without a name:
// the root, "." at the start, or "..".
struct PathPart {
  std::string_view name;
  bool has_name = false;
};

// The components of a path from the root downwards. Repeated separators and
// inner "." components are dropped; a leading '/' gives one root component.
std::vector<PathPart> split_path(std::string_view path);

// The final name component of a path, or empty when the path has none
// (empty path, root, or ending in "..").
std::string_view path_file_name(std::string_view path);

}  // namespace corvale::catalog
