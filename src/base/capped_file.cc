/*
 * Opens the path once and makes each later check and read on that descriptor, so the file that was
 * checked is the one that is read, even if the path is replaced meanwhile.
 */
#include "base/capped_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/child_process.h"

namespace corvale {
namespace {

FileReadError failure(FileReadError::Stage stage, int err) {
  return FileReadError{stage, std::error_code(err, std::generic_category())};
}

}  // namespace

Result<std::string, FileReadError> read_file_capped(std::string_view path, size_t max_bytes,
                                                    FinalLink link) {
  const std::string p(path);
  const int no_follow = link == FinalLink::Refuse ? O_NOFOLLOW : 0;
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | no_follow));
  if (!fd.valid()) return Err{failure(FileReadError::Stage::Open, errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err{failure(FileReadError::Stage::Open, errno)};
  if (!S_ISREG(st.st_mode))
    return Err{failure(FileReadError::Stage::Open, S_ISDIR(st.st_mode) ? EISDIR : EINVAL)};
  std::string out;
  // The whole cap is allocated before reading, so memory use follows max_bytes and not the file's
  // size.
  out.resize(max_bytes);
  size_t have = 0;
  // One read may return fewer bytes than asked for, so only 0 counts as the end.
  while (have < max_bytes) {
    const ssize_t n = ::read(fd.get(), out.data() + have, max_bytes - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{failure(FileReadError::Stage::Read, errno)};
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  out.resize(have);
  return out;
}

}  // namespace corvale
