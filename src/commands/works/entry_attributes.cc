/*
 * Classifies one absolute path from its own directory entry, so a link is reported as a link and
 * not as its target. The kind comes from lstat, and a refusal with EACCES turns to the listing of
 * the parent folder. Both sources map to the same enum, which a pure function then reduces to two
 * flags.
 */
#include "commands/works/entry_attributes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "scan/paths.h"

namespace corvale::commands {
namespace {

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

// Some file systems leave the type out of their listings, so DT_UNKNOWN must stay apart from
// Other, which would claim a file.
EntryKind kind_of_listing_type(unsigned char type) {
  switch (type) {
    case DT_LNK: return EntryKind::Link;
    case DT_DIR: return EntryKind::Directory;
    case DT_UNKNOWN: return EntryKind::Unknown;
    default: return EntryKind::Other;
  }
}

// The entry's type from its parent folder's listing; Missing when the
// folder cannot be listed or holds no entry of that name.
EntryKind listed_kind(const std::string& path) {
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) return EntryKind::Missing;
  // For "/x" the cut is 0 and substr would give an empty parent, which cannot be opened, hence
  // "/".
  const std::string parent = cut == 0 ? "/" : path.substr(0, cut);
  const std::string name = path.substr(cut + 1);
  // A listing holds its own ".." entry, so that name would match without saying anything about the
  // path.
  if (name.empty() || name == "..") return EntryKind::Missing;
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return EntryKind::Missing;
  // On success the stream owns the descriptor and closedir releases it; on failure it is still
  // ours to close.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return EntryKind::Missing;
  }
  EntryKind kind = EntryKind::Missing;
  while (const dirent* entry = ::readdir(dir)) {
    if (name == entry->d_name) {
      kind = kind_of_listing_type(entry->d_type);
      break;
    }
  }
  ::closedir(dir);
  return kind;
}

}  // namespace

EntryKind read_entry_kind(std::string_view native_path) {
  // c_str() would end at an embedded NUL, and lstat would examine a shorter path than the one
  // given.
  if (native_path.empty() || native_path.front() != '/' ||
      native_path.find('\0') != std::string_view::npos)
    return EntryKind::Missing;
  const std::string path = scan::normalize_path(native_path);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return kind_of_mode(st.st_mode);
  // errno holds the lstat failure only until another call changes it, so it is tested at once.
  if (errno == EACCES) return listed_kind(path);
  return EntryKind::Missing;
}

EntryAttributes entry_attributes(EntryKind kind) {
  // Unknown gives exists without is_file, since nothing shows that the entry is a file.
  return EntryAttributes{.exists = kind != EntryKind::Missing, .is_file = kind == EntryKind::Other};
}

}  // namespace corvale::commands
