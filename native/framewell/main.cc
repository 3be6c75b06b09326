// framewell: reports a video's duration or writes one scaled JPEG frame of
// it (run.h). Exit 0 with the output on success; exit 1 with nothing on
// standard output or standard error for every failure.
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "run.h"

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto out = corvale::framewell::run_framewell(argc, argv);
    return out && write_all(STDOUT_FILENO, *out) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}
