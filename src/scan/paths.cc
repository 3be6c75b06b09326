#include "scan/paths.h"

#include <algorithm>

namespace corvale::scan {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.empty() && path.front() == '/') out.push_back(path.substr(0, 1));
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") out.push_back(part);
    i = j + 1;
  }
  return out;
}

std::string normalize_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::string_view part : path_components(path)) {
    if (part == "/") {
      out += '/';
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out.append(part);
  }
  return out;
}

bool path_starts_with(std::string_view path, std::string_view prefix) {
  const auto a = path_components(path);
  const auto b = path_components(prefix);
  if (b.size() > a.size()) return false;
  return std::equal(b.begin(), b.end(), a.begin());
}

bool path_equal(std::string_view a, std::string_view b) {
  return path_components(a) == path_components(b);
}

std::optional<std::string> path_strip_prefix(std::string_view path, std::string_view prefix) {
  const auto a = path_components(path);
  const auto b = path_components(prefix);
  if (b.size() > a.size() || !std::equal(b.begin(), b.end(), a.begin())) return std::nullopt;
  std::string out;
  for (size_t k = b.size(); k < a.size(); ++k) {
    if (!out.empty()) out += '/';
    out.append(a[k]);
  }
  return out;
}

std::string path_join(std::string_view base, std::string_view rel) {
  std::string out(base);
  if (rel.empty()) return out;
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(rel);
  return out;
}

std::optional<std::string> path_parent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return std::nullopt;
  if (slash == 0) return std::string("/");
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  return std::string(parent);
}

int path_compare(std::string_view a, std::string_view b) {
  const auto x = path_components(a);
  const auto y = path_components(b);
  for (size_t k = 0; k < x.size() && k < y.size(); ++k) {
    const int c = x[k].compare(y[k]);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

}  // namespace corvale::scan
