#include "base/file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/write_all.h"

namespace corvale {

namespace fs = std::filesystem;

namespace {

std::string system_text(std::string_view operation, const fs::path& path, int error) {
  return std::string(operation) + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

Result<void, std::string> write_new_file(const fs::path& path, std::string_view bytes,
                                         FileSync sync) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Err{system_text("create", path, errno)};
  auto fail = [&](std::string_view operation, int error) -> Result<void, std::string> {
    ::close(fd);
    ::unlink(path.c_str());
    return Err{system_text(operation, path, error)};
  };
  if (const int e = write_all(fd, bytes); e != 0) return fail("write", e);
  if (sync == FileSync::on && ::fsync(fd) != 0) return fail("sync", errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    return Err{system_text("write", path, error)};
  }
  return {};
}

Result<void, std::string> move_into_place(const fs::path& partial, const fs::path& target,
                                          FileSync sync) {
  if (::rename(partial.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(partial.c_str());
    return Err{"move " + partial.string() + " to " + target.string() + ": " +
               std::strerror(error)};
  }
  if (sync == FileSync::off) return {};
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err{system_text("sync", folder, errno)};
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0) return Err{system_text("sync", folder, error)};
  return {};
}

std::string random_uuid_hex() {
  std::array<uint8_t, 16> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<size_t>(n);
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

}  // namespace corvale
