#include "studio/part_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace corvale::studio {
namespace {

constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr mode_t kNewFileMode = 0666;  // narrowed by the process umask

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string folder_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// Flushes the folder's entry list, so that a moved file's new name
// survives a crash as well as its bytes. Best effort.
void flush_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::string random_temp_letters() {
  // Bytes at or above 248 (4 x 62) are drawn again, so every character is
  // equally likely.
  std::string out;
  while (out.size() < 6) {
    unsigned char bytes[16];
    const ssize_t n = ::getrandom(bytes, sizeof bytes, 0);
    if (n <= 0) continue;  // interrupted; the pool never runs dry once seeded
    for (ssize_t i = 0; i < n && out.size() < 6; ++i)
      if (bytes[i] < 248) out += kLetters[bytes[i] % kLetters.size()];
  }
  return out;
}

bool is_part_file_name(std::string_view name) {
  if (name.size() != kPartPrefix.size() + 6 + kPartSuffix.size()) return false;
  if (!name.starts_with(kPartPrefix) || !name.ends_with(kPartSuffix)) return false;
  for (char c : name.substr(kPartPrefix.size(), 6))
    if (!is_ascii_alnum(c)) return false;
  return true;
}

void remove_stale_part_files(const std::string& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return;
  const int dir_fd = ::dirfd(dir.get());
  while (const struct dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (!is_part_file_name(name)) continue;
    // Non-blocking and without following a link, so that neither a FIFO
    // nor a link of that name is acted on.
    const int fd = ::openat(dir_fd, entry->d_name,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, named;
    // A writer that is alive holds the lock; only an abandoned file is
    // taken, and only while the name still refers to it.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(opened, named))
      ::unlinkat(dir_fd, entry->d_name, 0);
    ::close(fd);
  }
}

Result<PartFile, storage::StorageError> PartFile::create(
    const std::string& folder, const std::function<std::string()>& letters) {
  const std::string base = folder.empty() ? std::string(".") : folder;
  for (int attempt = 0; attempt < kPartNameAttempts; ++attempt) {
    const std::string path = base + "/" + std::string(kPartPrefix) +
                             (letters ? letters() : random_temp_letters()) +
                             std::string(kPartSuffix);
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Err{storage::io_error(path, errno)};
    }
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return Err{storage::io_error(path, e)};
    }
    // A concurrent clean-up may have taken the file between its creation
    // and the lock: then the name no longer refers to it, and another is
    // drawn.
    struct stat opened, named;
    if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        same_file(opened, named))
      return PartFile(fd, path);
    ::close(fd);
  }
  return Err{storage::StorageError{storage::Io{"too many temporary files exist", EEXIST}}};
}

PartFile::PartFile(PartFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
  other.path_.clear();
}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
    other.path_.clear();
  }
  return *this;
}

PartFile::~PartFile() { release(); }

void PartFile::release() {
  // Removed before the descriptor closes, so that the lock covers it to
  // the end.
  if (!path_.empty()) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

int PartFile::write_and_flush(std::string_view bytes, const FileWriter& writer) {
  const int failed = writer.write(fd_, bytes);
  return failed != 0 ? failed : writer.flush(fd_);
}

Result<std::string, storage::StorageError> PartFile::persist_unique(std::string_view wanted) {
  const std::string from = path_;
  path_.clear();  // persist_unique_path removes it on failure
  auto moved = persist_unique_path(from, wanted);
  if (moved.ok()) flush_folder(folder_of(*moved));
  release();
  return moved;
}

Result<bool, storage::StorageError> PartFile::persist_new(std::string_view wanted) {
  const std::string to(wanted);
  const int failed = rename_no_replace(path_, to);
  if (failed == EEXIST) {
    release();
    return false;
  }
  if (failed != 0) {
    release();
    return Err{storage::io_error(to, failed)};
  }
  path_.clear();
  flush_folder(folder_of(to));
  release();
  return true;
}

}  // namespace corvale::studio
