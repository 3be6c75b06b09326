#include "app/path_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/child_process.h"

namespace corvale::app {
namespace {

// Gives the owner full access to the folder that `fd` (an O_PATH or normal
// descriptor of that very folder) refers to.
bool grant_owner_access(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if ((st.st_mode & S_IRWXU) == S_IRWXU) return true;
  // fchmod does not take O_PATH descriptors; the /proc link names the same
  // folder without resolving any path again.
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::chmod(proc.c_str(), (st.st_mode & 07777) | S_IRWXU) == 0;
}

// Opens the folder `name` below `dirfd` for reading without following a
// link, granting the owner access when the folder refuses it.
int open_dir_nofollow(int dirfd, const char* name) {
  int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  UniqueFd path_fd(::openat(dirfd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!path_fd.valid() || !grant_owner_access(path_fd.get())) {
    errno = EACCES;
    return -1;
  }
  return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void note(int& first_error, int err) {
  if (first_error == 0) first_error = err;
}

// Removes everything inside the folder `dirfd`; returns the first errno (0
// when everything went).
int empty_folder(int dirfd) {
  int first_error = 0;
  if (!grant_owner_access(dirfd)) note(first_error, errno);
  std::vector<std::string> names;
  {
    int list_fd = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (list_fd < 0) return errno;
    DIR* dir = ::fdopendir(list_fd);
    if (!dir) {
      int e = errno;
      ::close(list_fd);
      return e;
    }
    errno = 0;
    while (dirent* ent = ::readdir(dir)) {
      std::string n = ent->d_name;
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
    if (errno != 0) note(first_error, errno);
    ::closedir(dir);
  }
  for (const auto& name : names) {
    struct stat st;
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) note(first_error, errno);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      UniqueFd child(open_dir_nofollow(dirfd, name.c_str()));
      if (!child.valid()) {
        if (errno == ENOTDIR || errno == ELOOP) {
          // Swapped for something else since the look: remove that instead.
          if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) note(first_error, errno);
        } else if (errno != ENOENT) {
          note(first_error, errno);
        }
        continue;
      }
      if (int e = empty_folder(child.get())) note(first_error, e);
      child.reset();
      if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        note(first_error, errno);
    } else {
      if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) note(first_error, errno);
    }
  }
  return first_error;
}

RemoveResult failed(int err) { return {RemoveOutcome::Failed, err}; }

}  // namespace

RemoveResult remove_path_nofollow(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {RemoveOutcome::NotFound, 0};
    return failed(errno);
  }
  if (S_ISLNK(st.st_mode)) {
    if (::unlink(path.c_str()) == 0) return {};
    if (::rmdir(path.c_str()) == 0) return {};
    return errno == ENOENT ? RemoveResult{} : failed(errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return failed(errno);
  }
  UniqueFd dir(open_dir_nofollow(AT_FDCWD, path.c_str()));
  if (!dir.valid()) {
    if (errno == ENOENT) return {};
    if (errno == ENOTDIR || errno == ELOOP) {
      // Replaced by a link or file since the look: remove that, never its target.
      if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    }
    return failed(errno);
  }
  int err = empty_folder(dir.get());
  dir.reset();
  if (::rmdir(path.c_str()) == 0 || errno == ENOENT) return {};
  return failed(err ? err : errno);
}

}  // namespace corvale::app
