// The desktop program as a process: a fresh start creates the catalogue at
// the last schema version and keeps running; a second start on the same
// folders exits 0 at once; after SIGKILL of the first, a new start succeeds.
// A set-up that fails ends the process with 1 and its message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "storage/migrations.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    root_ = fs::temp_directory_path() / ("corvale-process-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    data_ = root_ / "data" / "com.quillory.organizer";
  }
  void TearDown() override {
    for (pid_t pid : started_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    fs::remove_all(root_);
  }

  // `error_file`: where the process's standard error goes (inherited when
  // empty).
  pid_t start(const std::string& error_file = {}) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.starts_with("XDG_DATA_HOME=") || v.starts_with("XDG_CACHE_HOME=") ||
          v.starts_with("XDG_CONFIG_HOME=") || v.starts_with("QUILLORY_MODELS="))
        continue;
      env_text.emplace_back(v);
    }
    env_text.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    env_text.push_back("XDG_CACHE_HOME=" + (root_ / "cache").string());
    env_text.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = DESKTOP_DRIVER_PATH;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!error_file.empty())
      posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    started_.push_back(pid);
    return pid;
  }

  // Exit code when the process ends within `limit` (looked at least once,
  // so a zero limit asks whether it has ended already).
  std::optional<int> wait_exit(pid_t pid, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      int status = 0;
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        std::erase(started_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // True once `pid` holds the catalogue's lock file open (it took the lock
  // before it opened the catalogue).
  bool holds_lock(pid_t pid) {
    fs::path lock = data_ / "catalog.sqlite.storage-lock";
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      std::error_code rc;
      if (fs::read_symlink(fd.path(), rc) == lock) return true;
    }
    return false;
  }

  bool wait_until_ready(pid_t pid) {
    return wait_for(pid, [&] {
      return holds_lock(pid) && schema_version() == corvale::storage::kSupportedSchemaVersion;
    });
  }

  // True once `pid` has started WebKit's web process, which it does when it
  // loads the page: after set-up and after it marked its descriptors.
  bool has_web_process(pid_t pid) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // "pid (comm) state ppid ..."; comm is cut to 15 characters.
      size_t close = line.rfind(')');
      size_t open = line.find('(');
      if (close == std::string::npos || open == std::string::npos) continue;
      std::string comm = line.substr(open + 1, close - open - 1);
      int ppid = 0;
      char state = 0;
      std::istringstream rest(line.substr(close + 1));
      rest >> state >> ppid;
      if (ppid == pid && comm.starts_with("WebKitWebProces")) return true;
    }
    return false;
  }

  // Waits until `ready` holds while `pid` runs; false when it ended first
  // or after a limit generous enough for a loaded machine and a sanitizer
  // build (a stuck start must still not hang the suite).
  bool wait_for(pid_t pid, const std::function<bool()>& ready) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end) {
      if (ready()) return true;
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(started_, pid);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  int schema_version() {
    fs::path db_path = data_ / "catalog.sqlite";
    if (!fs::exists(db_path)) return -1;
    sqlite3* db = nullptr;
    int version = -1;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int(st, 0);
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return version;
  }

  // Descriptors of `pid` above standard error that lack close-on-exec.
  std::vector<std::string> inheritable_descriptors(pid_t pid) {
    std::vector<std::string> open;
    std::string base = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(base + "/fdinfo", ec)) {
      int n = std::atoi(fd.path().filename().c_str());
      if (n <= 2) continue;
      std::ifstream info(fd.path());
      std::string key;
      std::string flags;
      while (info >> key) {
        if (key == "flags:") {
          info >> flags;
          break;
        }
      }
      if (flags.empty()) continue;  // closed meanwhile
      unsigned long value = std::stoul(flags, nullptr, 8);
      if (!(value & 02000000)) {
        std::error_code rc;
        open.push_back(std::to_string(n) + " -> " +
                       fs::read_symlink(base + "/fd/" + std::to_string(n), rc).string());
      }
    }
    return open;
  }

  fs::path root_;
  fs::path data_;
  std::vector<pid_t> started_;
};

TEST_F(ProcessTest, SingleInstanceAndRestartAfterKill) {
  pid_t first = start();
  ASSERT_TRUE(wait_until_ready(first));
  EXPECT_EQ(schema_version(), corvale::storage::kSupportedSchemaVersion);
  ASSERT_TRUE(wait_for(first, [&] { return has_web_process(first); }));  // past set-up
  // GTK, D-Bus and WebKit open short-lived descriptors of their own without
  // close-on-exec (the bus address probe's pipes, the memory monitor's
  // /proc reads); one look can land on one. A descriptor the program left
  // inheritable stays, so every look finds it.
  std::vector<std::string> inheritable;
  for (int look = 0; look < 40; ++look) {
    inheritable = inheritable_descriptors(first);
    if (inheritable.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(inheritable.empty()) << inheritable.front();

  pid_t second = start();
  EXPECT_EQ(wait_exit(second, std::chrono::seconds(60)), std::optional<int>(0));
  EXPECT_EQ(wait_exit(first, std::chrono::seconds(0)), std::nullopt);  // still running

  ASSERT_EQ(::kill(first, SIGKILL), 0);
  EXPECT_EQ(wait_exit(first, std::chrono::seconds(30)), std::optional<int>(128 + SIGKILL));

  pid_t third = start();
  EXPECT_TRUE(wait_until_ready(third));
  EXPECT_EQ(wait_exit(third, std::chrono::seconds(0)), std::nullopt);
}

// A set-up that fails (here its data folder cannot be made: a file holds
// its place) ends the process with 1 and says why on standard error, as
// before the window shows; the set-up's thread hands the failure back.
TEST_F(ProcessTest, AFailedSetUpEndsWithItsMessage) {
  { std::ofstream(root_ / "data") << "not a folder"; }
  std::string errors = (root_ / "stderr.txt").string();
  pid_t pid = start(errors);
  EXPECT_EQ(wait_exit(pid, std::chrono::seconds(90)), std::optional<int>(1));
  std::ifstream in(errors);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("corvale: set-up failed: data folder " + data_.string()),
            std::string::npos)
      << text.str();
}

}  // namespace
