/*
 * Hands the buffer to write(2) until nothing is left, dropping the accepted prefix each round; an
 * empty buffer returns 0 without a system call.
 */
#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace corvale {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) {
      errno = EIO;
      return EIO;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace corvale
