#include "scan/dir_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "scan/paths.h"

namespace corvale::scan {

struct DirWalk::Frame {
  std::string path;
  size_t depth = 0;
  DIR* dir = nullptr;  // open listing, or null once read into `buffered`
  // Entries read ahead when the listing was closed to stay under the limit.
  std::vector<std::pair<std::string, unsigned char>> buffered;
  size_t next_buffered = 0;
  bool failed_read = false;
  int read_errno = 0;

  ~Frame() {
    if (dir) closedir(dir);
  }
  int fd() const { return dir ? dirfd(dir) : -1; }
};

namespace {

bool is_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

DirEntry::Type type_of_mode(mode_t mode) {
  if (S_ISLNK(mode)) return DirEntry::Type::Link;
  if (S_ISDIR(mode)) return DirEntry::Type::Folder;
  return DirEntry::Type::File;
}

}  // namespace

DirWalk::DirWalk(std::string start) : start_(std::move(start)) {}
DirWalk::~DirWalk() = default;
DirWalk::DirWalk(DirWalk&&) noexcept = default;
DirWalk& DirWalk::operator=(DirWalk&&) noexcept = default;

void DirWalk::skip_current_dir() { pending_dir_.reset(); }

size_t DirWalk::open_listings() const {
  size_t n = 0;
  for (const auto& f : stack_) n += f->dir != nullptr;
  return n;
}

std::optional<std::variant<DirEntry, DirWalkFailure>> DirWalk::next() {
  if (!started_) {
    started_ = true;
    struct stat st;
    if (lstat(start_.c_str(), &st) != 0) return DirWalkFailure{start_, errno};
    DirEntry e{start_, type_of_mode(st.st_mode), 0};
    if (e.type == DirEntry::Type::Folder) {
      pending_dir_ = start_;
      pending_depth_ = 0;
    }
    return e;
  }
  if (pending_dir_) {
    std::string path = std::move(*pending_dir_);
    pending_dir_.reset();
    // Keep at most kMaxOpenListings - 1 open before opening one more.
    if (open_listings() >= kMaxOpenListings) {
      for (auto& f : stack_) {
        if (!f->dir) continue;
        errno = 0;
        while (dirent* d = readdir(f->dir)) {
          if (!is_dot(d->d_name)) f->buffered.emplace_back(d->d_name, d->d_type);
        }
        if (errno != 0) {
          f->failed_read = true;
          f->read_errno = errno;
        }
        closedir(f->dir);
        f->dir = nullptr;
        break;
      }
    }
    const int parent_fd = stack_.empty() ? -1 : stack_.back()->fd();
    int fd;
    if (parent_fd >= 0) {
      const size_t slash = path.rfind('/');
      const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } else {
      fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return DirWalkFailure{path, errno};
    DIR* dir = fdopendir(fd);
    if (!dir) {
      const int e = errno;
      close(fd);
      return DirWalkFailure{path, e};
    }
    auto frame = std::make_unique<Frame>();
    frame->path = std::move(path);
    frame->depth = pending_depth_ + 1;
    frame->dir = dir;
    stack_.push_back(std::move(frame));
  }
  while (!stack_.empty()) {
    Frame& f = *stack_.back();
    std::string name;
    unsigned char d_type = DT_UNKNOWN;
    if (f.dir) {
      errno = 0;
      dirent* d = readdir(f.dir);
      while (d && is_dot(d->d_name)) d = readdir(f.dir);
      if (!d) {
        const int e = errno;
        std::string path = f.path;
        stack_.pop_back();
        if (e != 0) return DirWalkFailure{path, e};
        continue;
      }
      name = d->d_name;
      d_type = d->d_type;
    } else if (f.next_buffered < f.buffered.size()) {
      name = f.buffered[f.next_buffered].first;
      d_type = f.buffered[f.next_buffered].second;
      ++f.next_buffered;
    } else {
      const bool failed = f.failed_read;
      const int e = f.read_errno;
      std::string path = f.path;
      stack_.pop_back();
      if (failed) return DirWalkFailure{path, e};
      continue;
    }
    DirEntry entry;
    entry.path = path_join(f.path, name);
    entry.depth = f.depth;
    switch (d_type) {
      case DT_DIR: entry.type = DirEntry::Type::Folder; break;
      case DT_LNK: entry.type = DirEntry::Type::Link; break;
      case DT_UNKNOWN: {
        struct stat st;
        const int rc = f.dir ? fstatat(f.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                             : lstat(entry.path.c_str(), &st);
        if (rc != 0) return DirWalkFailure{entry.path, errno};
        entry.type = type_of_mode(st.st_mode);
        break;
      }
      default: entry.type = DirEntry::Type::File; break;
    }
    if (entry.type == DirEntry::Type::Folder) {
      pending_dir_ = entry.path;
      pending_depth_ = entry.depth;
    }
    return entry;
  }
  return std::nullopt;
}

DirWalk start_folder_walk(std::string folder) { return DirWalk(std::move(folder)); }

std::optional<WalkItem> next_dir_entry(DirWalk& walk) {
  auto raw = walk.next();
  if (!raw) return std::nullopt;
  if (auto* failure = std::get_if<DirWalkFailure>(&*raw)) {
    ScanError error = failure->errno_value != 0
                          ? io_failure(failure->path, failure->errno_value)
                          : io_failure_text(failure->path, "directory traversal failed");
    return WalkError{failure->path, std::move(error)};
  }
  DirEntry& e = std::get<DirEntry>(*raw);
  switch (e.type) {
    case DirEntry::Type::Link: return WalkLink{std::move(e.path)};
    case DirEntry::Type::Folder: return WalkFolder{std::move(e.path)};
    case DirEntry::Type::File: break;
  }
  if (auto kind = media_kind_for_extension(e.path)) {
    if (*kind == MediaKind::Video && sniff_media_extension(e.path)) kind = MediaKind::Audio;
    return WalkMediaFile{std::move(e.path), *kind};
  }
  const auto ext = file_name_extension(path_file_name(e.path));
  if (ext && is_zip_or_7z_extension(*ext)) return WalkArchive{std::move(e.path)};
  return WalkOtherFile{std::move(e.path)};
}

}  // namespace corvale::scan
