/*
 * Pairs an unpacked folder with its ZIP: the marker is checked first, then the parent folder is
 * searched for a matching name, and the path found supplies the extension for
 * companion_archive_path. A failed open or lookup gives nullopt, the same answer as no archive.
 */
#include "organize/layout/unpacked_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "beneath/beneath.h"
#include "scan/zip_unpack.h"

namespace corvale::organize::layout {

namespace {

bool is_zip_extension(std::string_view ext) {
  if (ext.size() != 4 || ext[0] != '.') return false;
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  return lower(ext[1]) == 'z' && lower(ext[2]) == 'i' && lower(ext[3]) == 'p';
}

}  // namespace

std::optional<std::string> unpacked_archive_of(const std::string& root_path, const std::string& folder) {
  if (!beneath::is_plain_relative_path(folder)) return std::nullopt;
  auto root = beneath::open_root(root_path);
  if (!root) return std::nullopt;
  auto dir = beneath::open_folder_beneath(root->get(), folder);
  if (!dir) return std::nullopt;
  struct stat st {};
  const std::string marker(scan::kUnpackedMarker);
  if (::fstatat(dir->get(), marker.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  auto parent = beneath::open_parent_beneath(root->get(), folder);
  if (!parent) return std::nullopt;
  // closedir closes the descriptor given to fdopendir, so the listing gets a duplicate and
  // parent->fd stays usable for fstatat in the loop.
  const int fd = ::dup(parent->fd.get());
  if (fd < 0) return std::nullopt;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string& name = parent->name;
  // Keeps the trailing slash: "old/RJ01" gives "old/", and a folder directly below the root gives
  // "".
  const std::string prefix = folder.substr(0, folder.size() - name.size());
  std::optional<std::string> found;
  while (dirent* e = ::readdir(listing)) {
    const std::string_view entry = e->d_name;
    if (entry.size() != name.size() + 4 || !entry.starts_with(name) || !is_zip_extension(entry.substr(name.size())))
      continue;
    struct stat file {};
    if (::fstatat(parent->fd.get(), e->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode)) continue;
    // The scanner's own rule names the folder an archive unpacks into.
    const std::string archive = root_path + "/" + prefix + std::string(entry);
    auto folders = scan::zip_folders(archive);
    if (!folders || folders->target != root_path + "/" + folder) continue;
    // With both "RJ01.zip" and "RJ01.ZIP" passing, the first in listing order wins.
    found = prefix + std::string(entry);
    break;
  }
  ::closedir(listing);
  return found;
}

std::string companion_archive_path(std::string_view folder_target, std::string_view archive) {
  // Needs an archive of at least four characters, or substr throws; letter case is kept, so
  // "old/RJ01.ZIP" gives ".ZIP".
  return std::string(folder_target) + std::string(archive.substr(archive.size() - 4));
}

}  // namespace corvale::organize::layout
