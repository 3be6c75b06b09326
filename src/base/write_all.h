// Writing a whole buffer to a file descriptor.
//
//   if (const int e = write_all(fd, bytes); e != 0) return fail(e);
#pragma once

#include <string_view>

namespace corvale {

// Writes all of `bytes` to `fd` with write(2), resuming after partial writes
// and after EINTR. Returns 0, or the errno of the write that failed (EIO when
// a write accepts no bytes); errno holds the same value on failure. A write
// to a pipe or socket whose reader has gone raises SIGPIPE as write(2) does;
// callers that must not be stopped by it block the signal around the call.
int write_all(int fd, std::string_view bytes);

}  // namespace corvale
