/*
 * Reaches folders below a root descriptor one name at a time, each opened relative to the folder
 * before it, so that a link at any depth is refused instead of followed. Functions taking a
 * relative path check that it is plain, split it, and pass the names to walk or, when folders may
 * have to be created, to the loop in mkdir_beneath. Failures become a BeneathError through
 * make_error, after classify has inspected the entry when a component would not open. The one
 * piece of shared state is the remembered answer about openat2.
 */
#include "beneath/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace corvale::beneath {
namespace {

// O_NOFOLLOW guards just the last component of a path, which is enough here because each open gets
// a single name.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Whether openat2 answered at least once (1), is missing (0) or untried (-1).
std::atomic<int> g_openat2{-1};

// Opens the folder `name` (one component) below `dirfd` without following a
// link; -1 with errno on failure.
int open_component(int dirfd, const char* name) {
#ifdef SYS_openat2
  // Relaxed order suffices: the flag guards no other data, and a stale value costs at most another
  // attempt at openat2.
  if (g_openat2.load(std::memory_order_relaxed) != 0) {
    open_how how{};
    how.flags = kFolderFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, dirfd, name, &how, sizeof how);
    // Errors other than ENOSYS and EPERM are a real answer about the entry, so openat2 counts as
    // present and the failure goes to the caller. An EPERM after an earlier success leaves the
    // flag at 1 and sends just this call to openat.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
      g_openat2.store(1, std::memory_order_relaxed);
      return static_cast<int>(fd);
    }
    // A kernel without openat2, or a sandbox that forbids it: the plain
    // call below does the same for a single component.
    if (errno == ENOSYS || g_openat2.load(std::memory_order_relaxed) == -1)
      g_openat2.store(0, std::memory_order_relaxed);
  }
#endif
  return ::openat(dirfd, name, kFolderFlags);
}

std::string describe(BeneathError::Kind kind, std::string_view at, int err) {
  std::string place = at.empty() ? std::string("the root folder") : "'" + std::string(at) + "'";
  switch (kind) {
    case BeneathError::Kind::NotPlain:
      return "'" + std::string(at) + "' is not a plain relative path beneath the root";
    case BeneathError::Kind::Link:
      return place + " is a symbolic link, which is never followed below the root";
    case BeneathError::Kind::NotFolder:
      return place + " is not a folder";
    case BeneathError::Kind::Missing:
      return place + " does not exist";
    case BeneathError::Kind::Io:
      break;
  }
  return place + ": " + std::strerror(err);
}

BeneathError make_error(BeneathError::Kind kind, std::string at, int err) {
  BeneathError e;
  e.kind = kind;
  e.err = err;
  // Must run before `at` is moved from below, since the message quotes it.
  e.message = describe(kind, at, err);
  e.at = std::move(at);
  return e;
}

// The error for a component that `open_component` refused with `err`: what
// the entry is, looked at without following it.
BeneathError classify(int dirfd, const char* name, std::string at, int err) {
  // The errno of the refused open does not settle the kind: with O_DIRECTORY and O_NOFOLLOW a link
  // can be reported as ENOTDIR, just like a regular file. The entry is looked at afterwards, so it
  // may have changed in between.
  struct stat st;
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return make_error(BeneathError::Kind::Link, std::move(at), ELOOP);
    if (!S_ISDIR(st.st_mode)) return make_error(BeneathError::Kind::NotFolder, std::move(at), ENOTDIR);
  } else if (errno == ENOENT) {
    return make_error(BeneathError::Kind::Missing, std::move(at), ENOENT);
  }
  // Reached when the look itself failed for another reason or found a folder, for example one
  // without read permission; then the errno of the open decides.
  if (err == ELOOP) return make_error(BeneathError::Kind::Link, std::move(at), err);
  if (err == ENOENT) return make_error(BeneathError::Kind::Missing, std::move(at), err);
  return make_error(BeneathError::Kind::Io, std::move(at), err);
}

// The components of a plain path (checked by the caller).
std::vector<std::string> split(std::string_view rel) {
  // "a/b" gives "a" from offset 0 and "b" from offset 2; start then becomes 4, past the size of 3,
  // and the loop ends.
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    out.emplace_back(rel.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// The copy lets callers return or replace a descriptor of their own while `root_fd` stays open and
// theirs.
Result<UniqueFd, BeneathError> dup_folder(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return Err{make_error(BeneathError::Kind::Io, "", errno)};
  return copy;
}

// Opens the first `count` of `names`, each a folder, from `root_fd`.
Result<UniqueFd, BeneathError> walk(int root_fd, const std::vector<std::string>& names, size_t count) {
  // With a count of 0 the duplicate of the root is returned as it is.
  UniqueFd current = TRY(dup_folder(root_fd));
  std::string at;
  for (size_t i = 0; i < count; ++i) {
    if (!at.empty()) at += '/';
    at += names[i];
    int fd = open_component(current.get(), names[i].c_str());
    if (fd < 0) return Err{classify(current.get(), names[i].c_str(), at, errno)};
    // Replaced only after the child is open, because both the open and classify work relative to
    // the parent.
    current.reset(fd);
  }
  return current;
}

}  // namespace

bool is_plain_relative_path(std::string_view rel) {
  // A NUL has to be refused because names reach the kernel as C strings and would be cut short
  // there.
  if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  // The bound is inclusive so that a trailing separator shows up as an empty part: for "a/" the
  // second round starts at 2, equal to the size, and returns false. Names such as "..." or "a..b"
  // pass, since only exact "." and ".." are refused.
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    std::string_view part = rel.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

Result<UniqueFd, BeneathError> open_root(const std::string& root) {
  // c_str() would end at an embedded NUL and open a different, shorter path.
  if (root.empty() || root.find('\0') != std::string::npos)
    return Err{make_error(BeneathError::Kind::Missing, "", ENOENT)};
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    int e = errno;
    BeneathError::Kind kind = e == ENOENT    ? BeneathError::Kind::Missing
                              : e == ENOTDIR ? BeneathError::Kind::NotFolder
                                             : BeneathError::Kind::Io;
    BeneathError error = make_error(kind, "", e);
    // Replaces the general sentence, which cannot name the root because `at` is empty for it.
    error.message = "the root folder '" + root + "' cannot be opened: " + std::strerror(e);
    return Err{std::move(error)};
  }
  return fd;
}

Result<UniqueFd, BeneathError> open_folder_beneath(int root_fd, std::string_view rel) {
  // Handled before the plain check, which refuses an empty path.
  if (rel.empty()) return dup_folder(root_fd);
  if (!is_plain_relative_path(rel))
    return Err{make_error(BeneathError::Kind::NotPlain, std::string(rel), EINVAL)};
  std::vector<std::string> names = split(rel);
  return walk(root_fd, names, names.size());
}

Result<ParentFolder, BeneathError> open_parent_beneath(int root_fd, std::string_view rel) {
  if (!is_plain_relative_path(rel))
    return Err{make_error(BeneathError::Kind::NotPlain, std::string(rel), EINVAL)};
  std::vector<std::string> names = split(rel);
  // The last name is neither opened nor checked, so it may be absent or a link. For "x" the count
  // is 0 and the parent is the root itself; a plain path has at least one name, so the subtraction
  // cannot wrap.
  UniqueFd parent = TRY(walk(root_fd, names, names.size() - 1));
  return ParentFolder{std::move(parent), names.back()};
}

Result<MadeFolders, MkdirFailure> mkdir_beneath(int root_fd, std::string_view rel, unsigned mode) {
  if (!is_plain_relative_path(rel))
    return Err{MkdirFailure{make_error(BeneathError::Kind::NotPlain, std::string(rel), EINVAL), {}}};
  std::vector<std::string> names = split(rel);
  auto start = dup_folder(root_fd);
  if (!start) return Err{MkdirFailure{std::move(start).error(), {}}};
  UniqueFd current = std::move(start).value();
  std::vector<std::string> created;
  std::string at;
  // With "A" present, "A/B/C" opens "A", then creates and opens "B" and "C", leaving `created` as
  // "A/B", "A/B/C".
  for (const std::string& name : names) {
    if (!at.empty()) at += '/';
    at += name;
    int fd = open_component(current.get(), name.c_str());
    if (fd < 0 && errno == ENOENT) {
      if (::mkdirat(current.get(), name.c_str(), static_cast<mode_t>(mode)) == 0) {
        // Recorded before the folder is opened, so that a failure of that open still reports it to
        // the caller.
        created.push_back(at);
      } else if (errno != EEXIST) {
        // EEXIST: made by someone else meanwhile; opened (and checked) below.
        return Err{MkdirFailure{make_error(BeneathError::Kind::Io, at, errno), std::move(created)}};
      }
      // Opened without following links even when just created, since the entry may have been
      // replaced in the meantime.
      fd = open_component(current.get(), name.c_str());
    }
    if (fd < 0) {
      int e = errno;
      return Err{MkdirFailure{classify(current.get(), name.c_str(), at, e), std::move(created)}};
    }
    current.reset(fd);
  }
  return MadeFolders{std::move(current), std::move(created)};
}

}  // namespace corvale::beneath
