#include "app/erase_scope.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "app/web_url.h"
#include "base/utf8.h"

namespace corvale::app {
namespace {

constexpr std::string_view kErasableSuffixes[] = {".plist", ".savedState", ".binarycookies"};

bool is_absolute(std::string_view p) { return !p.empty() && p.front() == '/'; }

std::string join(std::string_view base, std::string_view name) {
  std::string out(base);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

Result<std::string, Error> home_folder() {
  if (const char* h = std::getenv("HOME"); h && is_absolute(h)) return std::string(h);
  struct passwd pw;
  struct passwd* found = nullptr;
  std::string buf(16384, '\0');
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && is_absolute(found->pw_dir))
    return std::string(found->pw_dir);
  return Err{Error{"the home folder cannot be found"}};
}

Result<std::string, Error> xdg_folder(const char* var, std::string_view fallback_below_home) {
  if (const char* v = std::getenv(var); v && is_absolute(v)) return std::string(v);
  std::string home = TRY(home_folder());
  return join(home, fallback_below_home);
}

}  // namespace

bool is_app_identifier(std::string_view id) {
  if (id == kBaseIdentifier) return true;
  if (id.size() < kBaseIdentifier.size() + 2 ||
      id.substr(0, kBaseIdentifier.size()) != kBaseIdentifier || id[kBaseIdentifier.size()] != '.')
    return false;
  for (char c : id.substr(kBaseIdentifier.size() + 1)) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<XdgBaseFolders, Error> xdg_base_folders() {
  XdgBaseFolders f;
  f.data = TRY(xdg_folder("XDG_DATA_HOME", ".local/share"));
  f.cache = TRY(xdg_folder("XDG_CACHE_HOME", ".cache"));
  f.config = TRY(xdg_folder("XDG_CONFIG_HOME", ".config"));
  return f;
}

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    parts.push_back(path.substr(i, end - i));
    i = end;
  }
  return parts;
}

bool same_path(std::string_view a, std::string_view b) {
  return is_absolute(a) == is_absolute(b) && path_components(a) == path_components(b);
}

bool is_proper_ancestor(std::string_view ancestor, std::string_view path) {
  if (is_absolute(ancestor) != is_absolute(path)) return false;
  auto a = path_components(ancestor);
  auto p = path_components(path);
  if (a.size() >= p.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != p[i]) return false;
  return true;
}

std::optional<EraseScope> erase_scope_roots(std::string_view identifier) {
  if (!is_app_identifier(identifier)) return std::nullopt;
  auto base = xdg_base_folders();
  if (!base.ok()) return std::nullopt;
  // The base folder of each planned folder, in planned order: data, local
  // data, cache, configuration.
  const std::string* lookups[] = {&base->data, &base->data, &base->cache, &base->config};
  EraseScope scope;
  scope.identifier = std::string(identifier);
  for (const std::string* root : lookups) {
    bool seen = false;
    for (const auto& r : scope.roots)
      if (same_path(r, *root)) seen = true;
    if (!seen) scope.roots.push_back(*root);
  }
  return scope;
}

Result<std::vector<std::string>, Error> erase_data_paths(std::string_view identifier) {
  XdgBaseFolders base = TRY(xdg_base_folders());
  std::string data = join(base.data, identifier);
  return std::vector<std::string>{data, data, join(base.cache, identifier),
                                  join(base.config, identifier), join(data, "logs")};
}

bool is_erasable_path(const EraseScope& scope, std::string_view path) {
  const std::string& id = scope.identifier;
  if (id.empty() || id.find('.') == std::string::npos || id.find('/') != std::string::npos ||
      id.find('\\') != std::string::npos || id.front() == '.')
    return false;
  if (!is_absolute(path)) return false;
  auto parts = path_components(path);
  for (auto part : parts)
    if (part == "." || part == "..") return false;
  if (parts.empty()) return false;
  std::string_view name = parts.back();
  if (!is_well_formed_utf8(name)) return false;
  parts.pop_back();
  bool under_root = false;
  for (const auto& root : scope.roots)
    if (is_absolute(root) && path_components(root) == parts) under_root = true;
  if (!under_root) return false;
  if (name == id) return true;
  for (auto suffix : kErasableSuffixes)
    if (name.size() == id.size() + suffix.size() && name.substr(0, id.size()) == id &&
        name.substr(id.size()) == suffix)
      return true;
  return false;
}

Result<std::vector<std::string>, std::string> check_erase_paths(
    const EraseScope& scope, const std::vector<std::string>& planned) {
  std::vector<std::string> accepted;
  for (const auto& p : planned) {
    bool covered = false;
    for (const auto& q : planned)
      if (q != p && is_proper_ancestor(q, p)) covered = true;
    if (covered) continue;
    if (!is_erasable_path(scope, p)) return Err{p};
    bool repeat = false;
    for (const auto& a : accepted)
      if (a == p || same_path(a, p)) repeat = true;
    if (!repeat) accepted.push_back(p);
  }
  return accepted;
}

}  // namespace corvale::app
