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
      auto folder = unpack_zip(*resolved, [] { return false; });
      if (folder.ok()) {
        ++out.unpacked;
        folders.push_back(std::move(*folder));
      } else {
        out.errors.push_back(std::move(folder).error());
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

std::vector<std::string> protected_system_folders() {
  std::vector<std::string> raw = {"/usr", "/etc",  "/bin", "/sbin", "/lib", "/lib64", "/boot",
                                  "/dev", "/proc", "/sys", "/run",  "/var", "/opt"};
  for (const auto& [name, suffix] :
       {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
        std::pair{"XDG_CACHE_HOME", ".cache"}}) {
    std::string folder = env_or(name, suffix);
    if (!folder.empty()) raw.push_back(std::move(folder));
  }
  std::vector<std::string> out;
  for (std::string& f : raw) {
    auto resolved = canonical(f);
    out.push_back(resolved ? std::move(*resolved) : std::move(f));
  }
  return out;
}

bool is_protected_system_folder(std::string_view folder,
                                const std::vector<std::string>& protected_folders) {
  for (const std::string& p : protected_folders) {
    if (path_starts_with(folder, p) || path_starts_with(p, folder)) return true;
  }
  return false;
}

bool is_protected_system_folder(std::string_view folder) {
  return is_protected_system_folder(folder, protected_system_folders());
}

}  // namespace corvale::scan
