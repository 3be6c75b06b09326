#include "catalog/path_parts.h"

namespace corvale::catalog {

std::vector<PathPart> split_path(std::string_view path) {
  std::vector<PathPart> parts;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    parts.push_back({{}, false});
    while (i < path.size() && path[i] == '/') ++i;
  }
  bool first = true;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (part == ".") {
      // A leading "." stays as a nameless component; inner ones vanish.
      if (first && parts.empty()) parts.push_back({{}, false});
    } else if (part == "..") {
      parts.push_back({{}, false});
    } else if (!part.empty()) {
      parts.push_back({part, true});
    }
    first = false;
    i = end;
    while (i < path.size() && path[i] == '/') ++i;
  }
  return parts;
}

std::string_view path_file_name(std::string_view path) {
  std::vector<PathPart> parts = split_path(path);
  if (parts.empty() || !parts.back().has_name) return {};
  return parts.back().name;
}

}  // namespace corvale::catalog
