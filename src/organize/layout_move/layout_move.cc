#include "organize/layout_move/layout_move.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "base/child_process.h"
#include "beneath/beneath.h"
#include "scan/paths.h"

namespace corvale::organize::layout {
namespace {

using Status = Result<void, FsError>;

constexpr std::string_view kTargetExists = "TARGET_EXISTS";
constexpr std::string_view kSourceMissing = "SOURCE_MISSING";
constexpr std::string_view kCopySizeMismatch = "COPY_SIZE_MISMATCH";
constexpr size_t kCopyBuffer = size_t(1) << 20;

FsError coded(FsErrorKind kind, std::string_view code) {
  FsError e;
  e.kind = kind;
  e.code = std::string(code);
  return e;
}

FsError os_error(int err, std::string detail = {}) {
  FsError e;
  e.kind = fs_error_kind(err);
  e.os_error = err;
  e.detail = std::move(detail);
  return e;
}

FsError from_beneath(const beneath::BeneathError& e) {
  // The beneath walk's own sentence names the place at fault.
  return os_error(e.err != 0 ? e.err : EINVAL, e.message);
}

// A folder's descriptor duplicated, or its error.
Result<UniqueFd, FsError> dup_fd(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return Err{os_error(errno)};
  return copy;
}

int open_folder_at(int dirfd, const char* name) {
  return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in a folder (without "." and ".."), in listing order.
Result<std::vector<std::string>, FsError> list_names(int folder_fd) {
  int list_fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (list_fd < 0) return Err{os_error(errno)};
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    int e = errno;
    ::close(list_fd);
    return Err{os_error(e)};
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int e = errno;
  ::closedir(dir);
  if (e != 0) return Err{os_error(e)};
  return names;
}

std::string join(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  out += '/';
  out += b;
  return out;
}

// The fault points and the phase callback of one move.
class Steps {
 public:
  explicit Steps(const MoveHooks& hooks) : hooks_(hooks) {}

  Status begin(std::string_view step) const {
#ifdef CORVALE_LAYOUT_FAULTS
    if (hooks_.faults.before_step) {
      if (int err = hooks_.faults.before_step(step); err != 0) return Err{os_error(err)};
    }
#else
    (void)step;
#endif
    return {};
  }
  void end(std::string_view step) const {
#ifdef CORVALE_LAYOUT_FAULTS
    if (hooks_.faults.after_step) hooks_.faults.after_step(step);
#else
    (void)step;
#endif
  }
  void phase(MovePhase p) const {
    if (hooks_.on_phase) hooks_.on_phase(p);
  }
  // The copy's top entry `name` of `dir` now exists.
  void created_target(int dir, const std::string& name) const {
    if (!hooks_.on_target_created) return;
    if (auto id = entry_identity_at(dir, name.c_str())) hooks_.on_target_created(*id);
  }

  bool cross_volume() const {
#ifdef CORVALE_LAYOUT_FAULTS
    return hooks_.faults.force_cross_volume;
#else
    return false;
#endif
  }
  bool no_noreplace() const {
#ifdef CORVALE_LAYOUT_FAULTS
    return hooks_.faults.no_noreplace_flag;
#else
    return false;
#endif
  }
  size_t write_cap(size_t asked) const {
#ifdef CORVALE_LAYOUT_FAULTS
    if (hooks_.faults.short_writes && asked > 1) return asked / 2;
#endif
    return asked;
  }
  uint64_t size_skew() const {
#ifdef CORVALE_LAYOUT_FAULTS
    if (hooks_.faults.size_mismatch) return 1;
#endif
    return 0;
  }

 private:
  const MoveHooks& hooks_;
};

// Writes all of `data`, going on after short writes, in pieces no larger
// than the fault steps let through (the tests' short writes); base's
// write_all has no such cap.
Status write_in_pieces(const Steps& steps, int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, steps.write_cap(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{os_error(errno)};
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

// One cross-volume copy: what it created, so that a failed copy removes
// exactly that and nothing else.
class TreeCopy {
 public:
  TreeCopy(const Steps& steps, int root_fd) : steps_(steps), root_fd_(root_fd) {}

  // Copies the entry `from_name` of `from_dir` to `to_name` in `to_dir`
  // (root-relative `to_rel`); `top` for the move's own target.
  Status copy(int from_dir, const std::string& from_name, int to_dir, const std::string& to_name,
              const std::string& to_rel, bool top) {
    const std::string step = "copy " + to_rel;
    TRY(steps_.begin(step));
    struct stat st;
    if (::fstatat(from_dir, from_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Err{os_error(errno)};
    if (S_ISDIR(st.st_mode)) {
      TRY(copy_folder(from_dir, from_name, to_dir, to_name, to_rel, top, st));
    } else if (S_ISREG(st.st_mode)) {
      TRY(copy_file(from_dir, from_name, to_dir, to_name, to_rel, top));
    } else if (S_ISLNK(st.st_mode)) {
      TRY(copy_link(from_dir, from_name, to_dir, to_name, to_rel, top, st));
    } else {
      // FIFOs, sockets and devices cannot be carried over as they are.
      return Err{os_error(EOPNOTSUPP)};
    }
    steps_.end(step);
    return {};
  }

  // Removes what this copy created, deepest first; what fails stays.
  void take_back() {
    // The copied folders carry the source's permission bits, which may
    // deny their owner the removal of their entries.
    for (const Created& c : created_) {
      if (!c.folder) continue;
      auto folder = beneath::open_folder_beneath(root_fd_, c.rel);
      struct stat st;
      if (folder && ::fstat(folder->get(), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(folder->get(), (st.st_mode & 07777) | S_IRWXU);
    }
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      auto parent = beneath::open_parent_beneath(root_fd_, it->rel);
      if (!parent) continue;
      if (it->folder) {
        struct stat st;
        if (::fstatat(parent->fd.get(), parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode))
          continue;
        ::unlinkat(parent->fd.get(), parent->name.c_str(), AT_REMOVEDIR);
      } else {
        ::unlinkat(parent->fd.get(), parent->name.c_str(), 0);
      }
    }
    created_.clear();
  }

 private:
  struct Created {
    std::string rel;
    bool folder;
  };

  FsError exists_error(int err, bool top) const {
    return err == EEXIST && top ? coded(FsErrorKind::already_exists, kTargetExists) : os_error(err);
  }

  Status copy_folder(int from_dir, const std::string& from_name, int to_dir, const std::string& to_name,
                     const std::string& to_rel, bool top, const struct stat& st) {
    UniqueFd src(open_folder_at(from_dir, from_name.c_str()));
    if (!src.valid()) return Err{os_error(errno)};
    if (::mkdirat(to_dir, to_name.c_str(), 0700) != 0) return Err{exists_error(errno, top)};
    created_.push_back({to_rel, true});
    if (top) steps_.created_target(to_dir, to_name);
    UniqueFd dst(open_folder_at(to_dir, to_name.c_str()));
    if (!dst.valid()) return Err{os_error(errno)};
    std::vector<std::string> names = TRY(list_names(src.get()));
    for (const std::string& name : names)
      TRY(copy(src.get(), name, dst.get(), name, join(to_rel, name), false));
    // Permission bits and times as a rename keeps them; the time after the
    // entries, whose creation moved it.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(dst.get(), st.st_mode & 07777) != 0) return Err{os_error(errno)};
    if (::futimens(dst.get(), times) != 0) return Err{os_error(errno)};
    if (::fsync(dst.get()) != 0) return Err{os_error(errno)};
    return {};
  }

  Status copy_file(int from_dir, const std::string& from_name, int to_dir, const std::string& to_name,
                   const std::string& to_rel, bool top) {
    // O_NONBLOCK: an entry swapped for a FIFO since the look never blocks
    // the open; the type is checked on the descriptor.
    UniqueFd src(::openat(from_dir, from_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!src.valid()) return Err{os_error(errno)};
    struct stat st;
    if (::fstat(src.get(), &st) != 0) return Err{os_error(errno)};
    if (!S_ISREG(st.st_mode)) return Err{os_error(EOPNOTSUPP)};
    UniqueFd dst(::openat(to_dir, to_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!dst.valid()) return Err{exists_error(errno, top)};
    created_.push_back({to_rel, false});
    if (top) steps_.created_target(to_dir, to_name);
    std::vector<char> buffer(kCopyBuffer);
    uint64_t copied = 0;
    while (true) {
      ssize_t n = ::read(src.get(), buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return Err{os_error(errno)};
      }
      if (n == 0) break;
      TRY(write_in_pieces(steps_, dst.get(), buffer.data(), static_cast<size_t>(n)));
      copied += static_cast<uint64_t>(n);
    }
    struct stat written;
    if (::fstat(dst.get(), &written) != 0) return Err{os_error(errno)};
    // A source that changed while it was read, or a write that went astray.
    if (copied != static_cast<uint64_t>(st.st_size) || written.st_size != st.st_size)
      return Err{coded(FsErrorKind::other, kCopySizeMismatch)};
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(dst.get(), st.st_mode & 07777) != 0) return Err{os_error(errno)};
    if (::futimens(dst.get(), times) != 0) return Err{os_error(errno)};
    if (::fsync(dst.get()) != 0) return Err{os_error(errno)};
    if (::close(dst.release()) != 0) return Err{os_error(errno)};
    return {};
  }

  Status copy_link(int from_dir, const std::string& from_name, int to_dir, const std::string& to_name,
                   const std::string& to_rel, bool top, const struct stat& st) {
    std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
    while (true) {
      ssize_t n = ::readlinkat(from_dir, from_name.c_str(), text.data(), text.size());
      if (n < 0) return Err{os_error(errno)};
      if (static_cast<size_t>(n) < text.size()) {
        text.resize(static_cast<size_t>(n));
        break;
      }
      text.resize(text.size() * 2);
    }
    if (::symlinkat(text.c_str(), to_dir, to_name.c_str()) != 0) return Err{exists_error(errno, top)};
    created_.push_back({to_rel, false});
    if (top) steps_.created_target(to_dir, to_name);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(to_dir, to_name.c_str(), times, AT_SYMLINK_NOFOLLOW);  // best effort, as for links
    return {};
  }

  const Steps& steps_;
  int root_fd_;
  std::vector<Created> created_;
};

// The size of the entry `name` of `dir_fd`, by entry, links not followed.
Result<uint64_t, FsError> tree_size_at(int dir_fd, const std::string& name) {
  struct stat st;
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Err{os_error(errno)};
  if (!S_ISDIR(st.st_mode)) return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? uint64_t(st.st_size) : 0;
  UniqueFd folder(open_folder_at(dir_fd, name.c_str()));
  if (!folder.valid()) return Err{os_error(errno)};
  uint64_t total = 0;
  for (const std::string& entry : TRY(list_names(folder.get()))) total += TRY(tree_size_at(folder.get(), entry));
  return total;
}

// Removes the entry `name` of `dir_fd` with everything under it, never
// through a link (a link is removed itself); stops at the first failure.
Status remove_tree(const Steps& steps, int dir_fd, const std::string& name, const std::string& rel) {
  const std::string step = "remove " + rel;
  TRY(steps.begin(step));
  struct stat st;
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Err{os_error(errno)};
  if (S_ISDIR(st.st_mode)) {
    UniqueFd folder(open_folder_at(dir_fd, name.c_str()));
    if (!folder.valid()) return Err{os_error(errno)};
    // The owner may remove what a folder without write permission holds.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(folder.get(), (st.st_mode & 07777) | S_IRWXU);
    for (const std::string& entry : TRY(list_names(folder.get())))
      TRY(remove_tree(steps, folder.get(), entry, join(rel, entry)));
    if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) return Err{os_error(errno)};
  } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0) {
    return Err{os_error(errno)};
  }
  steps.end(step);
  return {};
}

// The no-replace rename where the file system lacks RENAME_NOREPLACE: a
// file gets a second name with linkat (which never replaces) and loses its
// old one; a folder is renamed onto an empty folder made just now,
// exclusively, for it. 0 or the errno.
int rename_without_flag(int from_dir, const std::string& from_name, int to_dir, const std::string& to_name) {
  struct stat st;
  if (::fstatat(from_dir, from_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(st.st_mode)) {
    if (::mkdirat(to_dir, to_name.c_str(), 0700) != 0) return errno;
    if (::renameat(from_dir, from_name.c_str(), to_dir, to_name.c_str()) != 0) {
      int e = errno;
      ::unlinkat(to_dir, to_name.c_str(), AT_REMOVEDIR);  // only while it is still the empty one
      return e;
    }
    return 0;
  }
  if (::linkat(from_dir, from_name.c_str(), to_dir, to_name.c_str(), 0) != 0) return errno;
  if (::unlinkat(from_dir, from_name.c_str(), 0) != 0) {
    int e = errno;
    ::unlinkat(to_dir, to_name.c_str(), 0);  // the file keeps its old name only
    return e;
  }
  return 0;
}

}  // namespace

FsErrorKind fs_error_kind(int os_error) {
  switch (os_error) {
    case ENOENT: return FsErrorKind::not_found;
    case EEXIST: return FsErrorKind::already_exists;
    case EXDEV: return FsErrorKind::crosses_volumes;
    default: return FsErrorKind::other;
  }
}

std::string FsError::display() const {
  if (!code.empty()) return code;
  std::string text = detail.empty() ? std::string(std::strerror(os_error)) : detail;
  return text + " (os error " + std::to_string(os_error) + ")";
}

Result<MoveDone, MoveFailure> move_path_no_overwrite(const std::string& root, std::string_view from,
                                                     std::string_view to, const MoveHooks& hooks) {
  MoveFailure failure;
  auto fail = [&](FsError e, MovePhase phase = MovePhase::checked) {
    failure.error = std::move(e);
    failure.phase = phase;
    return Err{std::move(failure)};
  };
  for (std::string_view rel : {from, to}) {
    if (!beneath::is_plain_relative_path(rel))
      return fail(os_error(EINVAL, "'" + std::string(rel) + "' is not a plain relative path beneath the root"));
  }
  if (to == from || (to.size() > from.size() && to.starts_with(from) && to[from.size()] == '/'))
    return fail(os_error(EINVAL, "'" + std::string(from) + "' cannot move into itself"));
  const Steps steps(hooks);
  auto root_opened = beneath::open_root(root);
  if (!root_opened) return fail(from_beneath(root_opened.error()));
  const UniqueFd root_fd = std::move(root_opened).value();

  // 1. Anything at the target, the entry itself (a dangling link counts).
  auto to_parent = beneath::open_parent_beneath(root_fd.get(), to);
  if (to_parent) {
    struct stat st;
    if (::fstatat(to_parent->fd.get(), to_parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      return fail(coded(FsErrorKind::already_exists, kTargetExists));
    if (errno != ENOENT) return fail(os_error(errno));
  } else if (to_parent.error().kind != beneath::BeneathError::Kind::Missing) {
    return fail(from_beneath(to_parent.error()));
  }

  // 2. The source, a dangling link counting as missing.
  auto from_parent = beneath::open_parent_beneath(root_fd.get(), from);
  if (!from_parent) {
    if (from_parent.error().kind == beneath::BeneathError::Kind::Missing)
      return fail(coded(FsErrorKind::not_found, kSourceMissing));
    return fail(from_beneath(from_parent.error()));
  }
  const int from_dir = from_parent->fd.get();
  const std::string& from_name = from_parent->name;
  {
    struct stat st;
    if (::fstatat(from_dir, from_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return fail(coded(FsErrorKind::not_found, kSourceMissing));
      return fail(os_error(errno));
    }
    if (S_ISLNK(st.st_mode) && ::fstatat(from_dir, from_name.c_str(), &st, 0) != 0)
      return fail(coded(FsErrorKind::not_found, kSourceMissing));
  }

  // 3. The target's missing parents.
  const size_t slash = to.rfind('/');
  const std::string to_name(slash == std::string_view::npos ? to : to.substr(slash + 1));
  UniqueFd to_dir;
  if (slash == std::string_view::npos) {
    auto dup = dup_fd(root_fd.get());
    if (!dup) return fail(std::move(dup).error());
    to_dir = std::move(dup).value();
  } else {
    auto made = beneath::mkdir_beneath(root_fd.get(), to.substr(0, slash));
    if (!made) {
      failure.created_parents = std::move(made.error().created);
      return fail(from_beneath(made.error().error));
    }
    failure.created_parents = made->created;
    to_dir = std::move(made->fd);
  }
  auto done = [&](MovePhase phase) {
    steps.phase(phase);
    return MoveDone{phase, std::move(failure.created_parents)};
  };

  // 4. The rename that never replaces.
  if (auto gate = steps.begin("rename"); !gate) return fail(std::move(gate).error());
  int rename_error = 0;
  if (steps.cross_volume()) {
    rename_error = EXDEV;
  } else if (steps.no_noreplace()) {
    rename_error = EINVAL;
  } else if (::renameat2(from_dir, from_name.c_str(), to_dir.get(), to_name.c_str(), RENAME_NOREPLACE) != 0) {
    rename_error = errno;
  }
  if (rename_error == EINVAL) {
    // No RENAME_NOREPLACE on this file system (the move into itself was
    // refused above).
    rename_error = rename_without_flag(from_dir, from_name, to_dir.get(), to_name);
  }
  if (rename_error == 0) {
    ::fsync(to_dir.get());
    ::fsync(from_dir);
    steps.end("rename");
    return done(MovePhase::renamed);
  }
  if (rename_error == EEXIST) return fail(coded(FsErrorKind::already_exists, kTargetExists));
  if (rename_error != EXDEV) return fail(os_error(rename_error));

  // 5. Across volumes: copy, verify, make durable, then remove the source.
  steps.phase(MovePhase::copying);
  TreeCopy copy(steps, root_fd.get());
  auto give_up = [&](FsError e) {
    copy.take_back();
    return fail(std::move(e), MovePhase::copying);
  };
  if (auto copied = copy.copy(from_dir, from_name, to_dir.get(), to_name, std::string(to), true); !copied)
    return give_up(std::move(copied).error());
  if (auto gate = steps.begin("measure"); !gate) return give_up(std::move(gate).error());
  auto source_size = tree_size_at(from_dir, from_name);
  if (!source_size) return give_up(std::move(source_size).error());
  auto copy_size = tree_size_at(to_dir.get(), to_name);
  if (!copy_size) return give_up(std::move(copy_size).error());
  if (*copy_size + steps.size_skew() != *source_size)
    return give_up(coded(FsErrorKind::other, kCopySizeMismatch));
  steps.end("measure");
  if (auto gate = steps.begin("sync"); !gate) return give_up(std::move(gate).error());
  if (::fsync(to_dir.get()) != 0) return give_up(os_error(errno));
  steps.end("sync");

  steps.phase(MovePhase::copied);
  if (auto removed = remove_tree(steps, from_dir, from_name, std::string(from)); !removed)
    return fail(std::move(removed).error(), MovePhase::copied);
  ::fsync(from_dir);
  return done(MovePhase::source_removed);
}

std::optional<EntryIdentity> entry_identity_at(int dir_fd, const char* name) {
  struct statx stx;
  if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
    return std::nullopt;
  EntryIdentity id;
  id.device = (static_cast<uint64_t>(stx.stx_dev_major) << 32) | stx.stx_dev_minor;
  id.inode = stx.stx_ino;
  id.type = stx.stx_mode & S_IFMT;
  id.size = stx.stx_size;
  if (stx.stx_mask & STATX_BTIME)
    id.birth_ns = static_cast<uint64_t>(stx.stx_btime.tv_sec) * 1000000000u + stx.stx_btime.tv_nsec;
  return id;
}

bool same_entry(const EntryIdentity& a, const EntryIdentity& b) {
  if (a.device != b.device || a.inode != b.inode || a.type != b.type) return false;
  return a.birth_ns == 0 || b.birth_ns == 0 || a.birth_ns == b.birth_ns;
}

Result<uint64_t, FsError> path_tree_size(const std::string& root, std::string_view rel) {
  if (!beneath::is_plain_relative_path(rel))
    return Err{os_error(EINVAL, "'" + std::string(rel) + "' is not a plain relative path beneath the root")};
  auto root_fd = beneath::open_root(root);
  if (!root_fd) return Err{from_beneath(root_fd.error())};
  auto parent = beneath::open_parent_beneath(root_fd->get(), rel);
  if (!parent) return Err{from_beneath(parent.error())};
  return tree_size_at(parent->fd.get(), parent->name);
}

void prune_empty_folders(const std::string& root, const std::string& start) {
  std::optional<std::string> rel = scan::path_strip_prefix(start, root);
  if (!rel || rel->empty() || !beneath::is_plain_relative_path(*rel)) return;
  auto root_fd = beneath::open_root(root);
  if (!root_fd) return;
  std::string dir = *rel;
  while (!dir.empty()) {
    {
      auto folder = beneath::open_folder_beneath(root_fd->get(), dir);
      if (!folder) return;
      auto names = list_names(folder->get());
      if (!names) return;  // a folder that cannot be listed counts as not empty
      // Only a folder with no entry at all goes: a hidden file the batch
      // did not move (a ".DS_Store", a "desktop.ini") is the user's and no
      // undo could bring it back, so its folder stays.
      if (!names->empty()) return;
    }
    auto parent = beneath::open_parent_beneath(root_fd->get(), dir);
    if (!parent || ::unlinkat(parent->fd.get(), parent->name.c_str(), AT_REMOVEDIR) != 0) return;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
  }
}

}  // namespace corvale::organize::layout
