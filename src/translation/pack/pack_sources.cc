#include "translation/pack/pack_sources.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/utf8.h"
#include "scan/dir_walk.h"

namespace corvale::translation {
namespace {

constexpr std::string_view kFirstPartSuffix = ".001";

// The size of `path` when it is a regular file itself (a link is not).
std::optional<uint64_t> regular_file_size_nofollow(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::string_view file_name_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The run of parts that starts at `first` (a path ending in ".001" of
// `first_bytes` bytes), when their sizes add up to `wanted`.
std::optional<std::vector<PartPath>> part_run(const std::string& first, uint64_t first_bytes,
                                              uint64_t wanted) {
  const std::string stem = first.substr(0, first.size() - kFirstPartSuffix.size());
  std::vector<PartPath> parts{{first, first_bytes}};
  uint64_t sum = first_bytes;
  for (unsigned n = 2; n <= kMaxPartNumber; ++n) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03u", n);
    const std::string path = stem + suffix;
    const auto bytes = regular_file_size_nofollow(path);
    if (!bytes) break;
    // Parts beyond the wanted size cannot add up to it; stop before the sum
    // could wrap.
    if (*bytes > wanted - sum) return std::nullopt;
    sum += *bytes;
    parts.push_back({path, *bytes});
  }
  if (sum != wanted) return std::nullopt;
  return parts;
}

// The folder to walk: the chosen one, or the folder it names when it is a
// symbolic link (the user chose it; nothing below it is followed).
std::string walk_start(const std::filesystem::path& folder) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::canonical(folder, ec);
    if (!ec) return resolved.string();
  }
  return folder.string();
}

}  // namespace

std::optional<std::vector<PartPath>> split_part_paths(const std::filesystem::path& folder,
                                                      const records::PackFile& file) {
  const std::string first_part_name = file.name + std::string(kFirstPartSuffix);
  scan::DirWalk walk(walk_start(folder));
  for (size_t results = 0; results < kPartWalkMaxResults; ++results) {
    auto item = walk.next();
    if (!item) break;
    const auto* entry = std::get_if<scan::DirEntry>(&*item);
    if (!entry) continue;  // an unreadable entry or folder: counted, skipped
    if (entry->type == scan::DirEntry::Type::Folder) {
      if (entry->depth >= kPartWalkMaxDepth) walk.skip_current_dir();
      continue;
    }
    if (entry->type != scan::DirEntry::Type::File) continue;
    const std::string name = utf8_lossy(file_name_of(entry->path));
    if (name == file.name) {
      const auto bytes = regular_file_size_nofollow(entry->path);
      if (bytes == file.bytes) return std::vector<PartPath>{{entry->path, *bytes}};
    } else if (name == first_part_name) {
      // ASCII survives the conversion, so the raw name ends in ".001" too.
      if (const auto bytes = regular_file_size_nofollow(entry->path)) {
        if (auto parts = part_run(entry->path, *bytes, file.bytes)) return parts;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::filesystem::path>> PackPartFinder::split_part_paths(
    const std::filesystem::path& source_dir, const records::PackFile& file) const {
  auto found = translation::split_part_paths(source_dir, file);
  if (!found) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  paths.reserve(found->size());
  for (PartPath& p : *found) paths.push_back(std::move(p.path));
  return paths;
}

}  // namespace corvale::translation
