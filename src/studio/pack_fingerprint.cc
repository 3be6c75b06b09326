/*
 * A file's head is hashed piece by piece, and the digest is returned together with the errno that
 * stopped the reading. head_blake3_hex is the strict form: it turns that errno into an I/O error
 * and drops the partial digest.
 */
#include "studio/pack_fingerprint.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <vector>

#include "base/hash.h"

namespace corvale::studio {

HeadPrint read_head_print(std::string_view path) {
  Blake3 hasher;
  HeadPrint print;
  // Non-blocking, so that a FIFO under a track's name cannot stall the
  // pack; a regular file reads the same either way.
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    print.error = errno;
  } else {
    std::vector<uint8_t> buffer(64 * 1024);
    size_t total = 0;
    while (total < kHeadPrintBytes) {
      // The last read is capped to what is left, so a longer file never adds a byte past the
      // limit: 16 full buffers of 64 KiB make exactly 1 MiB.
      const size_t want = std::min(buffer.size(), kHeadPrintBytes - total);
      const ssize_t n = ::read(fd, buffer.data(), want);
      if (n < 0) {
        if (errno == EINTR) continue;
        print.error = errno;
        break;
      }
      if (n == 0) break;
      hasher.update(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
      total += static_cast<size_t>(n);
    }
    ::close(fd);
  }
  // Reached after a failed open or read too, with whatever was hashed until then.
  print.hex = to_hex(hasher.finish());
  return print;
}

Result<std::string, storage::StorageError> head_blake3_hex(std::string_view path) {
  HeadPrint print = read_head_print(path);
  if (print.error != 0) return Err{storage::io_error(path, print.error)};
  return std::move(print.hex);
}

}  // namespace corvale::studio
