// Engines in separate processes: this test binary starts itself again as a
// helper (ProcessHelper.Run, chosen by environment variables) and reports
// through file descriptor 3.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "storage/storage.h"
#include "storage_test_support.h"

// POSIX leaves this declaration to the program; start_helper and the helper itself pass the
// environment on through it.
extern char** environ;

namespace corvale::storage {
namespace {

using testing::TempFolder;

// Both variables must be set, otherwise the helper test skips itself. A plain run of the whole
// binary therefore passes over it.
constexpr const char* kModeVar = "CORVALE_STORAGE_HELPER_MODE";
constexpr const char* kPathVar = "CORVALE_STORAGE_HELPER_CATALOGUE";

// Writes straight to the descriptor, with no buffer in the process, so a line already reported
// survives a SIGKILL that comes right after it. The newline is what Helper::line() waits for.
void report(const std::string& line) {
  std::string text = line + "\n";
  (void)!::write(3, text.data(), text.size());
}

// The helper's side.
TEST(ProcessHelper, Run) {
  const char* mode = std::getenv(kModeVar);
  const char* path = std::getenv(kPathVar);
  if (mode == nullptr || path == nullptr) GTEST_SKIP() << "only run as a helper process";
  auto s = open_storage(path, StorageConfig{});
  // A refused open is an answer, not a failure of the helper: the parent compares this text.
  if (!s.ok()) {
    report(to_string(s.error()));
    return;
  }
  const std::string m = mode;
  if (m == "open") {
    report("ok");
  } else if (m == "hold-with-child") {
    pid_t child;
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "300";
    char* argv[] = {sleep_path, seconds, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 3 was made by dup2 and has no close-on-exec flag. Without this the sleeping child
    // would hold the pipe open, and the parent would not see the end of output after killing the
    // owner.
    posix_spawn_file_actions_addclose(&actions, 3);
    if (posix_spawn(&child, sleep_path, &actions, nullptr, argv, environ) != 0) std::_Exit(2);
    report(std::to_string(child));
    // Keeps the engine open until the parent kills the process; pause() returns after a handled
    // signal, hence the loop.
    for (;;) ::pause();
  } else if (m == "write-stream") {
    auto made = write_transaction(*s, [](sqlite3* db) -> Result<void, StorageError> {
                  return exec_batch(db, "CREATE TABLE stream (x INTEGER PRIMARY KEY) STRICT");
                }).wait();
    if (!made.ok()) std::_Exit(3);
    // One transaction per row, so a reported number stands for a finished commit. A failed write
    // is passed over, which may leave gaps in the numbers.
    for (int i = 1;; ++i) {
      auto r = write_transaction(
                   *s,
                   [i](sqlite3* db) -> Result<void, StorageError> {
                     return exec_batch(db, "INSERT INTO stream VALUES (" + std::to_string(i) + ")");
                   },
                   kLongWriteBudget)
                   .wait();
      if (r.ok()) report(std::to_string(i));  // only committed rows are reported
    }
  }
}

struct Helper {
  pid_t pid = -1;
  int out = -1;

  // Kills and reaps the helper, so none outlives its test even when an assertion returns early.
  // The check on pid matters: kill() with -1 would signal every process this user may signal.
  ~Helper() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
  // One line from the helper; empty at end of output.
  std::string line() {
    std::string text;
    char c;
    // Reads byte by byte, so nothing after the newline is taken from the next call. read() gives 0
    // once every write end of the pipe is closed.
    while (::read(out, &c, 1) == 1) {
      if (c == '\n') return text;
      text += c;
    }
    return text;
  }
  // SIGKILL leaves the helper no chance to clean up, and waitpid returns when it is gone. "out"
  // stays open, so lines still in the pipe can be read afterwards.
  void kill_hard() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

std::unique_ptr<Helper> start_helper(const std::string& mode, const std::string& catalogue) {
  int fds[2];
  // Both ends close themselves in the started program; the copy that dup2 puts at 3 does not
  // inherit the flag and is the one the helper keeps.
  if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=ProcessHelper.Run";
  // "env" holds pointers into these strings, so they must stay unchanged until the spawn. They go
  // in ahead of the inherited entries, where a lookup meets them first.
  std::vector<std::string> env_text = {std::string(kModeVar) + "=" + mode,
                                       std::string(kPathVar) + "=" + catalogue};
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(nullptr);
  char* argv[] = {exe.data(), filter.data(), nullptr};
  auto h = std::make_unique<Helper>();
  int rc = posix_spawn(&h->pid, exe.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent's write end is closed by now, or line() would wait forever after the helper's
  // death. From here Helper owns the read end, so a failed spawn closes it too.
  h->out = fds[0];
  if (rc != 0) {
    // After a failed spawn the pid has no defined value, and the destructor must not signal it.
    h->pid = -1;
    return nullptr;
  }
  return h;
}

TEST(StorageProcesses, AnEngineInAnotherProcessIsRefused) {
  TempFolder tmp;
  auto s = open_storage(tmp.file("catalog.sqlite"), StorageConfig{});
  ASSERT_TRUE(s.ok());
  auto helper = start_helper("open", tmp.file("catalog.sqlite"));
  ASSERT_TRUE(helper);
  EXPECT_EQ(helper->line(),
            "database is already managed by another storage engine: " + tmp.file("catalog.sqlite"));
}

TEST(StorageProcesses, AChildOfAKilledOwnerDoesNotKeepTheLock) {
  TempFolder tmp;
  auto helper = start_helper("hold-with-child", tmp.file("catalog.sqlite"));
  ASSERT_TRUE(helper);
  std::string child_text = helper->line();
  // If the helper could not open the catalogue, the line is an error text; checking for digits
  // first shows that text instead of letting stoi throw.
  ASSERT_TRUE(!child_text.empty() &&
              child_text.find_first_not_of("0123456789") == std::string::npos)
      << child_text;
  pid_t child = std::stoi(child_text);
  // Shows that the owner really holds the lock; without this the successful open after the kill
  // would prove little.
  EXPECT_TRUE(
      open_storage(tmp.file("catalog.sqlite"), StorageConfig{}).error().is<DatabaseInUse>());
  helper->kill_hard();
  // The owner's child still runs; it inherited no descriptor of the engine.
  EXPECT_EQ(::kill(child, 0), 0);
  auto s = open_storage(tmp.file("catalog.sqlite"), StorageConfig{});
  EXPECT_TRUE(s.ok()) << to_string(s.error());
  ::kill(child, SIGKILL);
}

TEST(StorageProcesses, KillingAWriterMidStreamKeepsEveryCommittedRow) {
  TempFolder tmp;
  auto helper = start_helper("write-stream", tmp.file("catalog.sqlite"));
  ASSERT_TRUE(helper);
  std::set<int> committed;
  while (committed.size() < 200) {
    std::string l = helper->line();
    ASSERT_FALSE(l.empty()) << "helper stopped early";
    committed.insert(std::stoi(l));
  }
  helper->kill_hard();
  // Rows committed between the 200th line and the kill may still be in the pipe. They were
  // reported, so they count as well.
  for (std::string l = helper->line(); !l.empty(); l = helper->line())
    committed.insert(std::stoi(l));

  auto s = open_storage(tmp.file("catalog.sqlite"), StorageConfig{});
  ASSERT_TRUE(s.ok()) << to_string(s.error());
  auto lease = lease_read_connection(s->read_pool(), "StorageProcesses.kill");
  ASSERT_TRUE(lease.ok());
  EXPECT_EQ(*query_text(lease->connection(), "PRAGMA integrity_check"), "ok");
  std::string list;
  for (int id : committed) list += (list.empty() ? "" : ",") + std::to_string(id);
  // Counts just the reported numbers: the kill may fall between a commit and its report, so the
  // table may rightly hold a row more.
  EXPECT_EQ(
      *query_int64(lease->connection(), "SELECT count(*) FROM stream WHERE x IN (" + list + ")"),
      static_cast<int64_t>(committed.size()));
}

}  // namespace
}  // namespace corvale::storage
