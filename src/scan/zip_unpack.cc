#include "scan/zip_unpack.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/path_removal.h"
#include "base/file_name_fit.h"
#include "base/hash.h"
#include "base/utf8.h"
#include "base/write_all.h"
#include "json/writer.h"
#include "scan/media_kind.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "text/legacy_text.h"

namespace corvale::scan {
namespace {

constexpr size_t kCopyBuffer = 8192;
// While copying, the free space is checked again after this many bytes.
constexpr uint64_t kFreeSpaceRecheck = 16ULL << 20;

Err<ZipError> fail(ZipError error) { return Err{error}; }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) close(fd_);
      fd_ = o.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    const int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::optional<std::string> decode_entry_name(std::string_view raw) {
  if (is_well_formed_utf8(raw)) return std::string(raw);
  if (raw.substr(0, 3) == "\xEF\xBB\xBF") {
    std::string_view rest = raw.substr(3);
    if (is_well_formed_utf8(rest)) return std::string(rest);
    return std::nullopt;
  }
  if (raw.substr(0, 2) == "\xFF\xFE") return text::decode_charset("UTF-16LE", raw.substr(2));
  if (raw.substr(0, 2) == "\xFE\xFF") return text::decode_charset("UTF-16BE", raw.substr(2));
  return text::decode_charset(text::kShiftJis, raw);
}

bool is_left_out_name(std::string_view part) {
  return part == "desktop.ini" || part == ".DS_Store" || part == "Thumbs.db" ||
         part == "__MACOSX" || part == kUnpackedMarker;
}

std::vector<std::string_view> split_relative(std::string_view rel) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string_view::npos) j = rel.size();
    parts.push_back(rel.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

bool free_space_below(int dir_fd, uint64_t needed, uint64_t margin) {
  struct statvfs vfs;
  if (fstatvfs(dir_fd, &vfs) != 0) return false;  // unknown: let the writes decide
  const uint64_t avail = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return avail < margin || avail - margin < needed;
}

// Why a folder of an entry's path could not be opened: the path runs into
// an earlier entry of the other kind (a file where a folder of the path must
// be; such an entry is skipped, not a failure of the archive), or the folder
// cannot be made.
enum class FolderFailure : uint8_t { EntryClash, WriteFailed };

// Opens (creating when missing) each folder of `parts` under `base_fd`,
// never following a link. Returns the innermost folder's descriptor; a
// part that an earlier entry wrote as a file is an EntryClash.
Result<Fd, FolderFailure> open_folders(int base_fd, const std::vector<std::string_view>& parts,
                                     size_t count) {
  Fd current(dup(base_fd));
  if (current.get() < 0) return Err{FolderFailure::WriteFailed};
  for (size_t k = 0; k < count; ++k) {
    const std::string name(parts[k]);
    if (mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
      return Err{errno == ENOTDIR ? FolderFailure::EntryClash : FolderFailure::WriteFailed};
    Fd next(openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      // Nothing but entries is ever written under the staging folder, and
      // never a link: a part that is no folder is an earlier file entry.
      struct stat st;
      if (errno == ENOTDIR && fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode))
        return Err{FolderFailure::EntryClash};
      return Err{FolderFailure::WriteFailed};
    }
    current = std::move(next);
  }
  return current;
}

}  // namespace

std::optional<std::string> zip_entry_path(std::string_view raw_name, std::string_view reader_name) {
  std::string text;
  if (auto decoded = decode_entry_name(raw_name)) {
    text = std::move(*decoded);
  } else {
    text = std::string(reader_name);
  }
  // A NUL would cut the name short at the system call ("..\0x" names "..").
  if (text.find('\0') != std::string::npos) return std::nullopt;
  std::string out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find_first_of("/\\", i);
    if (j == std::string::npos) j = text.size();
    const std::string_view part = std::string_view(text).substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;
    if (!out.empty()) out += '/';
    out.append(part);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<ZipFolders> zip_folders(std::string_view archive) {
  const auto parent = path_parent(archive);
  const std::string_view name = path_file_name(archive);
  if (!parent || name.empty()) return std::nullopt;
  const std::string_view stem = file_name_stem(name);
  // "..zip" and "...zip" have the stems "." and "..": the target would be
  // the archive's own folder or its parent.
  if (stem.empty() || stem == "." || stem == "..") return std::nullopt;
  constexpr std::string_view kStaging = ".unpacking";
  constexpr std::string_view kLock = ".lock";
  const std::string text = utf8_lossy(stem);
  const std::string long_base = "." + text;
  // The stem's text cut to whole characters, then its hash.
  char hash[24];
  std::snprintf(hash, sizeof hash, "~%016llx",
                static_cast<unsigned long long>(xxh3_64(as_bytes(stem))));
  const size_t room = kMaxFileNameBytes - 1 - std::strlen(hash) - kStaging.size() - kLock.size();
  const size_t cut = utf8_fit(text, room);
  const std::string short_base = "." + text.substr(0, cut) + hash;
  const bool fits = long_base.size() + kStaging.size() + kLock.size() <= kMaxFileNameBytes;
  const std::string& base = fits ? long_base : short_base;
  ZipFolders f;
  f.target = path_join(*parent, stem);
  f.staging = path_join(*parent, base + std::string(kStaging));
  f.lock = path_join(*parent, base + std::string(kStaging) + std::string(kLock));
  f.staging_forms = {path_join(*parent, long_base + std::string(kStaging)),
                     path_join(*parent, short_base + std::string(kStaging))};
  return f;
}

uint8_t zip_nesting_level(std::string_view archive) {
  unsigned level = 0;
  std::optional<std::string> folder = path_parent(archive);
  while (folder) {
    const std::string marker = path_join(*folder, kUnpackedMarker);
    Fd fd(open(marker.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (fd.get() >= 0) {
      char buf[8] = {};
      const ssize_t n = read(fd.get(), buf, sizeof buf - 1);
      unsigned found = 0;
      for (ssize_t k = 0; k < n && buf[k] >= '0' && buf[k] <= '9'; ++k)
        found = found * 10 + static_cast<unsigned>(buf[k] - '0');
      level = std::max(level, std::clamp(found, 1u, 255u));
    }
    folder = path_parent(*folder);
  }
  return static_cast<uint8_t>(level);
}

Result<void, ZipError> extract_zip_entries(std::string_view archive, std::string_view staging,
                                           const CancelCheck& cancel, const ZipLimits& limits,
                                           std::vector<std::string>* clashes,
                                           std::vector<std::string>* shortened) {
  auto skip = [&](const std::string& rel) {
    if (clashes) clashes->push_back(rel);
  };
  // Opened non-blocking so that a FIFO under an archive's name cannot stall
  // the walk; only a regular file is read.
  Fd archive_fd(open(std::string(archive).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (archive_fd.get() < 0) return fail(ZipError::Unreadable);
  struct stat st;
  if (fstat(archive_fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(ZipError::Unreadable);
  fcntl(archive_fd.get(), F_SETFL, fcntl(archive_fd.get(), F_GETFL) & ~O_NONBLOCK);
  int zerr = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_fdopen(archive_fd.get(), ZIP_RDONLY, &zerr));
  if (!za) return fail(ZipError::Unreadable);
  archive_fd.release();  // owned by the archive now

  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0) return fail(ZipError::Unreadable);
  if (static_cast<uint64_t>(count) > limits.max_entries) return fail(ZipError::TooLarge);

  const std::string staging_path(staging);
  {
    if (const auto parent = path_parent(staging_path)) {
      std::string p = *parent;
      struct stat pst;
      if (stat(p.c_str(), &pst) != 0) {
        // Create the missing parents.
        std::string built;
        for (std::string_view part : path_components(p)) {
          built = built.empty() ? std::string(part) : path_join(built, part);
          if (mkdir(built.c_str(), 0755) != 0 && errno != EEXIST) return fail(ZipError::WriteFailed);
        }
      }
    }
    if (mkdir(staging_path.c_str(), 0755) != 0 && errno != EEXIST) return fail(ZipError::WriteFailed);
  }
  Fd staging_fd(open(staging_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (staging_fd.get() < 0) return fail(ZipError::WriteFailed);

  uint64_t total = 0;
  std::vector<char> buffer(kCopyBuffer);
  // The cleaned paths of the files written: a later entry of one of them
  // is a clash, never a silent overwrite.
  std::set<std::string> written;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    if (cancel && cancel()) return fail(ZipError::Cancelled);

    zip_stat_t zst;
    zip_stat_init(&zst);
    if (zip_stat_index(za.get(), index, 0, &zst) != 0) return fail(ZipError::Unreadable);
    if ((zst.valid & ZIP_STAT_ENCRYPTION_METHOD) && zst.encryption_method != ZIP_EM_NONE)
      return fail(ZipError::Unsupported);
    if ((zst.valid & ZIP_STAT_COMP_METHOD) && zst.comp_method != ZIP_CM_STORE &&
        zst.comp_method != ZIP_CM_DEFLATE)
      return fail(ZipError::Unsupported);
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(za.get(), index, 0));
    if (!file) {
      const int code = zip_error_code_zip(zip_get_error(za.get()));
      if (code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_NOPASSWD ||
          code == ZIP_ER_WRONGPASSWD)
        return fail(ZipError::Unsupported);
      return fail(ZipError::Unreadable);
    }

    const char* raw = zip_get_name(za.get(), index, ZIP_FL_ENC_RAW);
    const char* decoded = zip_get_name(za.get(), index, ZIP_FL_ENC_STRICT);
    if (!raw || !decoded) return fail(ZipError::Unreadable);
    const auto rel = zip_entry_path(raw, decoded);
    if (!rel) continue;
    bool left_out = false;
    for (std::string_view p : split_relative(*rel)) left_out = left_out || is_left_out_name(p);
    if (left_out) continue;
    // Each part within the file system's limit on a name; a long part
    // shortens the same way in every entry, so its folder is shared.
    std::vector<std::string> fitted;
    bool was_shortened = false;
    for (std::string_view p : split_relative(*rel)) {
      fitted.push_back(fit_file_name(p));
      was_shortened = was_shortened || fitted.back().size() != p.size();
    }
    const std::vector<std::string_view> parts(fitted.begin(), fitted.end());

    const std::string_view reader_name(decoded);
    const bool is_folder =
        !reader_name.empty() && (reader_name.back() == '/' || reader_name.back() == '\\');
    if (is_folder) {
      auto dir = open_folders(staging_fd.get(), parts, parts.size());
      if (!dir.ok() && dir.error() == FolderFailure::EntryClash) {
        skip(*rel);
        continue;
      }
      if (!dir.ok()) return fail(ZipError::WriteFailed);
      continue;
    }
    auto dir = open_folders(staging_fd.get(), parts, parts.size() - 1);
    if (!dir.ok() && dir.error() == FolderFailure::EntryClash) {
      skip(*rel);
      continue;
    }
    if (!dir.ok()) return fail(ZipError::WriteFailed);
    std::string key;
    for (std::string_view p : parts) {
      if (!key.empty()) key.push_back('/');
      key.append(p);
    }
    if (!written.insert(std::move(key)).second) {
      skip(*rel);  // an earlier entry wrote this file
      continue;
    }
    if (was_shortened && shortened) shortened->push_back(*rel);
    const uint64_t declared = (zst.valid & ZIP_STAT_SIZE) ? zst.size : 0;
    if (free_space_below(dir->get(), declared, limits.min_free_bytes)) return fail(ZipError::WriteFailed);
    Fd out(openat(dir->get(), std::string(parts.back()).c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644));
    if (out.get() < 0 && errno == EISDIR) {
      skip(*rel);  // an earlier entry made a folder of this name
      continue;
    }
    if (out.get() < 0) return fail(ZipError::WriteFailed);
    struct stat ost;
    if (fstat(out.get(), &ost) != 0 || !S_ISREG(ost.st_mode)) return fail(ZipError::WriteFailed);

    // Read at most one byte past the limit: enough to know it was passed.
    const uint64_t allowed =
        limits.max_total_bytes >= total ? limits.max_total_bytes - total + 1 : 1;
    uint64_t copied = 0;
    uint64_t since_check = 0;
    while (copied < allowed) {
      const uint64_t want = std::min<uint64_t>(buffer.size(), allowed - copied);
      const zip_int64_t n = zip_fread(file.get(), buffer.data(), want);
      if (n < 0) return fail(ZipError::Unreadable);
      if (n == 0) break;
      if (write_all(out.get(), std::string_view(buffer.data(), static_cast<size_t>(n))) != 0)
        return fail(ZipError::Unreadable);
      copied += static_cast<uint64_t>(n);
      since_check += static_cast<uint64_t>(n);
      if (since_check >= kFreeSpaceRecheck) {
        since_check = 0;
        if (free_space_below(out.get(), 0, limits.min_free_bytes)) return fail(ZipError::WriteFailed);
      }
    }
    if (close(out.release()) != 0) return fail(ZipError::Unreadable);
    total += copied;
    if (total > limits.max_total_bytes) return fail(ZipError::TooLarge);
  }
  return {};
}

namespace {

// The lock of one archive's unpacking, held from take_unpack_lock until
// destroyed; its holder removes the lock file.
class UnpackLock {
 public:
  UnpackLock(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UnpackLock(UnpackLock&&) noexcept = default;
  ~UnpackLock() {
    // Removed while still held: a waiter that then gets the lock on the
    // removed file sees that it is no longer the path's and starts over.
    if (fd_.get() >= 0) unlink(path_.c_str());
  }

 private:
  Fd fd_;
  std::string path_;
};

constexpr auto kLockPoll = std::chrono::milliseconds(50);

// Takes the lock file at `path`, waiting while another unpacking holds it
// and asking `cancel` between looks.
Result<UnpackLock, ZipError> take_unpack_lock(const std::string& path,
                                                 const CancelCheck& cancel) {
  for (;;) {
    Fd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd.get() < 0) return fail(ZipError::WriteFailed);
    while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return fail(ZipError::WriteFailed);
      if (cancel && cancel()) return fail(ZipError::Cancelled);
      std::this_thread::sleep_for(kLockPoll);
    }
    // The file may have been removed by the holder before this call got it.
    struct stat held, named;
    if (fstat(fd.get(), &held) != 0) return fail(ZipError::WriteFailed);
    if (lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      return UnpackLock(std::move(fd), path);
  }
}

// What is at the target's name: the target itself when it is a folder, an
// error when it is anything else, none when nothing is there.
std::optional<Result<std::string, ZipError>> existing_target(const std::string& target) {
  // lstat: a link under the target's name counts as something else, even
  // when it points at a folder or nowhere.
  struct stat st;
  if (lstat(target.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return Result<std::string, ZipError>(target);
  return Result<std::string, ZipError>(fail(ZipError::TargetExists));
}

bool write_marker(const std::string& staging, unsigned level) {
  const std::string path = path_join(staging, kUnpackedMarker);
  Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644));
  if (fd.get() < 0) return false;
  const std::string text = std::to_string(level) + "\n";
  return write_all(fd.get(), text) == 0 && close(fd.release()) == 0;
}

}  // namespace

namespace {

// "<code> {"archive":...,"entry":...}", with "count" when given.
std::string entry_notice(std::string_view code, std::string_view archive, std::string_view entry,
                         std::optional<size_t> count = std::nullopt) {
  json::Writer w;
  w.begin_object();
  w.key("archive");
  w.write_string(utf8_lossy(archive));
  w.key("entry");
  w.write_string(utf8_lossy(entry));
  if (count) {
    w.key("count");
    w.write_string(std::to_string(*count));
  }
  w.end_object();
  return std::string(code) + " " + w.take();
}

}  // namespace

std::string zip_entry_clash_notice(std::string_view archive, std::string_view entry) {
  return entry_notice(kZipEntryClash, archive, entry);
}

std::string zip_entry_shortened_notice(std::string_view archive, std::string_view entry,
                                       size_t count) {
  return entry_notice(kZipEntryShortened, archive, entry, count);
}

std::string zip_failure_notice(std::string_view code, std::string_view archive) {
  json::Writer w;
  w.begin_object();
  w.key("archive");
  w.write_string(utf8_lossy(archive));
  w.end_object();
  return std::string(code) + " " + w.take();
}

std::string_view to_string(ZipError error) {
  switch (error) {
    case ZipError::Unreadable: return kZipUnreadable;
    case ZipError::Unsupported: return kZipUnsupported;
    case ZipError::TooLarge: return kZipTooLarge;
    case ZipError::TargetExists: return kZipTargetExists;
    case ZipError::WriteFailed: return kZipWriteFailed;
    case ZipError::Cancelled: return kZipCancelled;
  }
  return kZipUnreadable;
}

Result<std::string, ZipError> unpack_zip(std::string_view archive, const CancelCheck& cancel,
                                         const ZipLimits& limits,
                                         std::optional<uint8_t> archive_level,
                                         std::vector<std::string>* clashes,
                                         std::vector<std::string>* shortened) {
  const auto folders = zip_folders(archive);
  if (!folders) return fail(ZipError::Unreadable);
  if (auto found = existing_target(folders->target)) return std::move(*found);
  auto lock = take_unpack_lock(folders->lock, cancel);
  if (!lock.ok()) return err(std::move(lock).error());
  // Another unpacking may have finished while this one waited.
  if (auto found = existing_target(folders->target)) return std::move(*found);
  for (const std::string& leftover : folders->staging_forms) app::remove_path_nofollow(leftover);
  std::vector<std::string> skipped, fitted;
  auto extracted =
      extract_zip_entries(archive, folders->staging, cancel, limits, &skipped, &fitted);
  const unsigned level = (archive_level ? *archive_level : zip_nesting_level(archive)) + 1u;
  if (extracted.ok() && !write_marker(folders->staging, std::min(level, 255u)))
    extracted = fail(ZipError::WriteFailed);
  if (!extracted.ok()) {
    app::remove_path_nofollow(folders->staging);
    return err(std::move(extracted).error());
  }
  if (renameat2(AT_FDCWD, folders->staging.c_str(), AT_FDCWD, folders->target.c_str(),
                RENAME_NOREPLACE) != 0)
    return fail(ZipError::WriteFailed);
  if (clashes) *clashes = std::move(skipped);
  if (shortened) *shortened = std::move(fitted);
  return folders->target;
}

}  // namespace corvale::scan
