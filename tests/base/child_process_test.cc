#include "base/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale {
namespace {

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

SpawnSpec spec_of(std::string program, std::vector<std::string> args = {}) {
  SpawnSpec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  return spec;
}

TEST(Child, PipesArgumentsAndEnvironment) {
  SpawnSpec spec;
  spec.program = "sh";  // looked up in PATH
  spec.args = {"-c", "printf '%s|%s|%s' \"$0\" \"$1\" \"$CORVALE_TEST_VAR\"; cat", "a b", "$HOME"};
  spec.extra_env = {{"CORVALE_TEST_VAR", "value; $(x)"}};
  spec.in = Stdio::Pipe;
  spec.out = Stdio::Pipe;
  auto child = Child::spawn(spec);
  ASSERT_TRUE(child.ok()) << child.error().message;
  ASSERT_EQ(::write(child->stdin_fd().get(), "in", 2), 2);
  child->stdin_fd().reset();
  EXPECT_EQ(read_all(child->stdout_fd().get()), "a b|$HOME|value; $(x)in");
  auto st = child->wait();
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st->success());
}

TEST(Child, InheritsOnlyTheStandardStreams) {
  auto extra = make_pipe();  // close-on-exec, like every descriptor here
  ASSERT_TRUE(extra.ok());
  SpawnSpec spec = spec_of("/bin/sh", {"-c", "ls /proc/$$/fd"});
  spec.out = Stdio::Pipe;
  spec.in = Stdio::Null;
  auto child = Child::spawn(spec);
  ASSERT_TRUE(child.ok());
  auto fds = testing::lines_of(read_all(child->stdout_fd().get()));
  ASSERT_TRUE(child->wait().ok());
  for (const auto& fd : fds) {
    int n = std::stoi(fd);
    // The shell may keep descriptors of its own, always above 9.
    EXPECT_TRUE(n <= 2 || n >= 10) << "inherited descriptor " << n;
  }
}

TEST(Child, DroppingAChildKillsAndReapsIt) {
  pid_t pid;
  {
    auto child = Child::spawn(spec_of("sleep", {"600"}));
    ASSERT_TRUE(child.ok());
    pid = child->pid();
  }
  // Reaped: the id no longer names a child of ours.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Child, OwnSessionKillsTheWholeGroup) {
  testing::TempDir dir;
  SpawnSpec spec = spec_of("/bin/sh", {"-c", "sleep 600 & echo $!; wait"});
  spec.new_session = true;
  spec.out = Stdio::Pipe;
  auto child = Child::spawn(spec);
  ASSERT_TRUE(child.ok());
  EXPECT_EQ(::getsid(child->pid()), child->pid());
  // The grandchild's id, read once the shell has printed it.
  std::string line;
  char c;
  while (::read(child->stdout_fd().get(), &c, 1) == 1 && c != '\n') line.push_back(c);
  pid_t grandchild = std::stoi(line);
  auto early = child->wait_for(std::chrono::milliseconds(0));
  ASSERT_TRUE(early.ok());
  EXPECT_FALSE(early->has_value());
  child->kill();
  auto st = child->wait();
  ASSERT_TRUE(st.ok());
  EXPECT_FALSE(st->exited);
  EXPECT_EQ(st->signal, SIGKILL);
  EXPECT_EQ(describe(*st), "signal: 9");
  // The grandchild got the same signal (it is reparented, so poll /proc
  // until it is gone or a zombie).
  bool gone = false;
  for (int i = 0; i < 100000 && !gone; ++i) {
    std::string stat = testing::read_file("/proc/" + std::to_string(grandchild) + "/stat");
    gone = stat.empty() || stat.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::yield();
  }
  EXPECT_TRUE(gone);
  if (!gone) ::kill(grandchild, SIGKILL);
}

// A child with a niceness or a death signal is started by fork and exec; it
// keeps every other rule of the posix_spawn start.
TEST(Child, ForkedStartKeepsTheRules) {
  const int leaked = ::dup(1);  // not close-on-exec: must not reach the child
  ASSERT_GE(leaked, 0);
  SpawnSpec spec = spec_of("sh", {"-c", "nice; ls /proc/$$/fd; read line; echo \"$line\"", "x"});
  spec.nice = 10;
  spec.death_signal = SIGKILL;
  spec.new_process_group = true;
  spec.in = Stdio::Pipe;
  spec.out = Stdio::Pipe;
  auto child = Child::spawn(spec);
  ::close(leaked);
  ASSERT_TRUE(child.ok()) << child.error().message;
  EXPECT_EQ(::getpgid(child->pid()), child->pid());
  ASSERT_EQ(::write(child->stdin_fd().get(), "hello\n", 6), 6);
  child->stdin_fd().reset();
  auto lines = testing::lines_of(read_all(child->stdout_fd().get()));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "10");
  EXPECT_EQ(lines.back(), "hello");
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    int n = std::stoi(lines[i]);
    EXPECT_TRUE(n <= 2 || n >= 10) << "inherited descriptor " << n;
  }
  auto st = child->wait();
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st->success());

  auto missing = spec_of("corvale-no-such-tool");
  missing.nice = 10;
  auto failed = Child::spawn(missing);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("corvale-no-such-tool"), std::string::npos);
}

TEST(Child, DeathSignalFollowsTheStartingThread) {
  std::optional<Child> child;
  std::thread starter([&] {
    SpawnSpec spec = spec_of("sleep", {"600"});
    spec.death_signal = SIGKILL;
    auto c = Child::spawn(spec);
    if (c.ok()) child.emplace(std::move(*c));
  });
  starter.join();  // the starting thread ends: the child gets its signal
  ASSERT_TRUE(child.has_value());
  auto st = child->wait();
  ASSERT_TRUE(st.ok());
  EXPECT_FALSE(st->exited);
  EXPECT_EQ(st->signal, SIGKILL);
}

TEST(Child, StartFailureNamesTheProgram) {
  auto child = Child::spawn(spec_of("/nonexistent/corvale-tool"));
  ASSERT_FALSE(child.ok());
  EXPECT_NE(child.error().message.find("/nonexistent/corvale-tool"), std::string::npos);
  EXPECT_EQ(describe(ExitStatus{true, 3, 0}), "exit code: 3");
}

}  // namespace
}  // namespace corvale
