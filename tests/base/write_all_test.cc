#include "base/write_all.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace corvale {
namespace {

// More than a pipe holds, so the writer sees partial writes while a reader
// drains the other end in small reads.
TEST(WriteAll, WritesEveryByteThroughPartialWrites) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string payload(1 << 20, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 31 % 251);
  std::string received;
  std::thread reader([&] {
    char buf[777];
    for (;;) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      received.append(buf, static_cast<size_t>(n));
    }
  });
  EXPECT_EQ(write_all(fds[1], payload), 0);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(received, payload);
}

TEST(WriteAll, ReturnsTheErrnoOfTheFailedWrite) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // The reader has gone: with SIGPIPE ignored the write fails with EPIPE.
  struct sigaction ignore = {};
  struct sigaction old = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
  errno = 0;
  EXPECT_EQ(write_all(fds[1], "bytes"), EPIPE);
  EXPECT_EQ(errno, EPIPE);
  ::sigaction(SIGPIPE, &old, nullptr);
  ::close(fds[1]);

  EXPECT_EQ(write_all(fds[1], "bytes"), EBADF);  // closed above
  EXPECT_EQ(write_all(fds[1], ""), 0);           // nothing to write touches nothing
}

}  // namespace
}  // namespace corvale
