#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "entry/process_end.h"

namespace corvale::entry {
namespace {

int handler_fd = -1;
std::string* static_text = nullptr;

// A thread that keeps reading a static for as long as the process lives,
// as a background service does.
std::atomic<size_t> seen{0};

// The process ends with the given code, what was written to its buffered
// standard output reaches the pipe, and no exit handler runs while a thread
// still uses the statics.
TEST(EndProcessNow, EndsWithTheCodeFlushedAndWithoutTheExitHandlers) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    ::dup2(out[1], STDOUT_FILENO);
    handler_fd = out[1];
    static_text = new std::string("statement text");
    std::atexit([] {
      (void)!::write(handler_fd, "handler ran", 11);
      delete static_text;
      static_text = nullptr;
    });
    std::thread([] {
      for (;;) {
        if (static_text) seen.fetch_add(static_text->size());
        std::this_thread::yield();
      }
    }).detach();
    std::fputs("buffered line", stdout);  // no newline: still in the buffer
    end_process_now(7);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_NE(text.find("buffered line"), std::string::npos) << text;
  EXPECT_EQ(text.find("handler ran"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvale::entry
