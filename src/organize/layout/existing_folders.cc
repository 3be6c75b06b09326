#include "organize/layout/existing_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string_view>
#include <vector>

#include "base/child_process.h"
#include "base/utf8.h"
#include "beneath/beneath.h"
#include "organize/layout/layout_work.h"
#include "text/unicode.h"

namespace corvale::organize::layout {
namespace {

// A name in full Unicode lower case; bytes that are not UTF-8 stay as they
// are, so two different names of such bytes never compare equal.
std::string lower_name(std::string_view name) {
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    size_t run = i;
    while (run < name.size()) {
      size_t n = utf8_sequence(name, run);
      if (n == 0) break;
      run += n;
    }
    out += text::to_lower_full(name.substr(i, run - i));
    if (run < name.size()) out += name[run++];
    i = run;
  }
  return out;
}

std::vector<std::string_view> split_names(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool is_real_folder(int dirfd, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat st;
  return ::fstatat(dirfd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The name, as written on disk, of the first folder inside `folder` (beneath
// the root) whose lower-case name is `wanted_lower`; none when there is none
// or the folder cannot be listed.
std::optional<std::string> find_folder(int root_fd, const std::string& folder, const std::string& wanted_lower,
                                       LayoutCache& cache) {
  auto opened = beneath::open_folder_beneath(root_fd, folder);
  if (!opened) return std::nullopt;
  UniqueFd fd = std::move(opened).value();
  int list_fd = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
  if (list_fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    ::close(list_fd);
    return std::nullopt;
  }
  ++cache.listings;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (lower_name(name) != wanted_lower || !is_real_folder(fd.get(), *entry)) continue;
    found = std::string(name);
    break;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::string match_existing_folders(const std::string& root, int64_t root_key, const std::string& target,
                                   LayoutCache& cache) {
  size_t slash = target.rfind('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == target.size()) return target;
  std::string_view parent = std::string_view(target).substr(0, slash);
  // A parent with a root, an empty, "." or ".." component names no folder
  // beneath the root; there is nothing to look up.
  if (!beneath::is_plain_relative_path(parent)) return target;

  std::optional<UniqueFd> root_fd;  // opened at the first listing
  std::string resolved;
  for (std::string_view c : split_names(parent)) {
    std::string candidate = resolved.empty() ? std::string(c) : resolved + "/" + std::string(c);
    auto key = std::make_pair(root_key, path_compare_key(candidate));
    if (auto hit = cache.folders.find(key); hit != cache.folders.end()) {
      resolved = hit->second;
      continue;
    }
    if (!root_fd) {
      auto opened = beneath::open_root(root);
      root_fd = opened ? std::move(opened).value() : UniqueFd();
    }
    std::optional<std::string> on_disk;
    if (root_fd->valid()) on_disk = find_folder(root_fd->get(), resolved, lower_name(c), cache);
    if (on_disk) {
      resolved = resolved.empty() ? *on_disk : resolved + "/" + *on_disk;
    } else {
      resolved = std::move(candidate);
    }
    cache.folders.emplace(std::move(key), resolved);
  }
  return resolved + target.substr(slash);
}

}  // namespace corvale::organize::layout
