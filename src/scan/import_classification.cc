#include "scan/import_classification.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "scan/media_kind.h"
#include "scan/paths.h"
#include "scan/zip_unpack.h"

namespace corvale::scan {
namespace {

std::optional<std::string> canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool is_zip_name(std::string_view path) {
  const auto ext = file_name_extension(path_file_name(path));
  return ext && ext->size() == 3 && is_zip_or_7z_extension(*ext);
}

std::string env_or(const char* name, std::string_view fallback_suffix) {
  const char* v = std::getenv(name);
  if (v && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  return path_join(home, fallback_suffix);
}

}  // namespace

ImportCandidates classify_import_paths(const std::vector<std::string>& paths) {
  ImportCandidates out;
  std::vector<std::string> folders;
  for (const std::string& path : paths) {
    const auto resolved = canonical(path);
    if (!resolved) {
      out.errors.emplace_back(kFolderOffline);
      continue;
    }
    struct stat st;
    if (stat(resolved->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      folders.push_back(*resolved);
      continue;
    }
    if (is_zip_name(*resolved)) {
      std::vector<std::string> shortened;
      auto folder = unpack_zip(*resolved, [] { return false; }, {}, std::nullopt, nullptr, &shortened);
      if (!shortened.empty() && !out.shortened_notice)
        out.shortened_notice = zip_entry_shortened_notice(*resolved, shortened.front(), shortened.size());
      if (folder.ok()) {
        ++out.unpacked;
        folders.push_back(std::move(*folder));
      } else {
        out.errors.emplace_back(to_string(folder.error()));
      }
      continue;
    }
    if (!media_kind_for_extension(*resolved)) {
      ++out.skipped;
      continue;
    }
    if (auto parent = path_parent(*resolved)) folders.push_back(std::move(*parent));
  }
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return path_compare(a, b) < 0; });
  folders.erase(std::unique(folders.begin(), folders.end(),
                            [](const std::string& a, const std::string& b) {
                              return path_compare(a, b) == 0;
                            }),
                folders.end());
  for (std::string& f : folders) {
    const bool nested = std::any_of(out.folders.begin(), out.folders.end(),
                                    [&](const std::string& k) { return path_starts_with(f, k); });
    if (!nested) out.folders.push_back(std::move(f));
  }
  return out;
}

ProtectedFolders protected_system_folders() {
  auto resolved = [](std::string f) {
    auto c = canonical(f);
    return c ? std::move(*c) : std::move(f);
  };
  ProtectedFolders out;
  for (const char* f : {"/usr", "/etc", "/bin", "/sbin", "/lib", "/lib64", "/boot", "/dev", "/proc",
                        "/sys", "/run", "/var", "/opt"})
    out.system.push_back(resolved(f));
  for (const char* f : {"/run/media", "/var/home"}) out.open.push_back(resolved(f));
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') {
    std::string h = resolved(home);
    const bool holds_system =
        std::any_of(out.system.begin(), out.system.end(),
                    [&](const std::string& s) { return path_starts_with(s, h); });
    if (!holds_system) out.open.push_back(std::move(h));
  }
  for (const auto& [name, suffix] :
       {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
        std::pair{"XDG_CACHE_HOME", ".cache"}}) {
    std::string folder = env_or(name, suffix);
    if (!folder.empty()) out.user.push_back(resolved(std::move(folder)));
  }
  return out;
}

bool is_protected_system_folder(std::string_view folder,
                                const ProtectedFolders& protected_folders) {
  const auto& [system, open, user] = protected_folders;
  auto holds = [&](const std::string& p) { return path_starts_with(p, folder); };
  auto inside = [&](const std::string& p) { return path_starts_with(folder, p); };
  if (std::any_of(system.begin(), system.end(), holds) ||
      std::any_of(user.begin(), user.end(), holds))
    return true;
  if (std::any_of(user.begin(), user.end(), inside)) return true;
  return std::any_of(system.begin(), system.end(), inside) &&
         !std::any_of(open.begin(), open.end(), inside);
}

bool is_protected_system_folder(std::string_view folder) {
  return is_protected_system_folder(folder, protected_system_folders());
}

}  // namespace corvale::scan
