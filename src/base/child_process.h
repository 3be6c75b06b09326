// Child processes started by argument vector, never through a shell. For a
// program that runs to its end with its output captured, see tools/run.h.
//
//   SpawnSpec spec{.program = "ffprobe", .args = {"-v", "error", path}};
//   spec.out = Stdio::Pipe;
//   auto child = TRY(Child::spawn(spec));
//   ... read child.stdout_fd() ...
//   ExitStatus st = TRY(child.wait());
//
// Every descriptor this helper creates is close-on-exec, and a child gets its
// three standard streams and no other descriptor. Children are started with
// posix_spawn; a child that needs a death signal or another niceness is
// started with fork and exec instead (posix_spawn has no step for either),
// the child running only async-signal-safe system calls before its exec. A `Child` owns its
// process: destroying one that has not been waited for kills it (its whole group when it was
// started in a group or session of its own) and reaps it. `release()` gives up that ownership for a
// process that must outlive its starter.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace corvale {

// An owned file descriptor; closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A close-on-exec pipe: [0] reads, [1] writes.
Result<std::pair<UniqueFd, UniqueFd>, Error> make_pipe();

enum class Stdio { Inherit, Null, Pipe };

struct SpawnSpec {
  // A path, or a bare name looked up in PATH.
  std::string program;
  // The arguments after argv[0]; argv[0] is the program text.
  std::vector<std::string> args;
  // Working folder of the child; the starter's when empty.
  std::string cwd;
  Stdio in = Stdio::Inherit;
  Stdio out = Stdio::Inherit;
  Stdio err = Stdio::Inherit;
  // Variables added to (or replacing in) the inherited environment.
  std::vector<std::pair<std::string, std::string>> extra_env;
  // Start the child in a session of its own (setsid), so that signals to
  // the starter's group or terminal never reach it.
  bool new_session = false;
  // Start the child as the leader of a process group of its own.
  bool new_process_group = false;
  // Signal sent to the child when the thread that started it ends
  // (PR_SET_PDEATHSIG; 0: none). A child that must not outlive its starter
  // is started from a thread that lives as long as the process. A child
  // whose starter has already gone when it arms the signal exits at once.
  int death_signal = 0;
  // Niceness of the child (setpriority; a value the system refuses, such as
  // a lower one without privilege, is left as inherited). None: inherited.
  std::optional<int> nice;
};

// How a child ended.
struct ExitStatus {
  bool exited = false;  // true: ended with `code`; false: killed by `signal`
  int code = 0;
  int signal = 0;
  bool success() const { return exited && code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// A started process that nothing owns any more (see Child::release).
struct ReleasedChild {
  pid_t pid = -1;
  UniqueFd stdin_fd;
  UniqueFd stdout_fd;
  UniqueFd stderr_fd;
};

class Child {
 public:
  // Starts the process. The error's message names the program and the
  // system's reason.
  static Result<Child, Error> spawn(const SpawnSpec& spec);

  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills and reaps the process unless it was waited for or released.
  ~Child();

  pid_t pid() const { return pid_; }
  // The parent's ends of the piped streams (invalid when not piped).
  UniqueFd& stdin_fd() { return in_; }
  UniqueFd& stdout_fd() { return out_; }
  UniqueFd& stderr_fd() { return err_; }

  // Waits until the process ends and reaps it.
  Result<ExitStatus, Error> wait();
  // Waits at most `limit` (measured on `clock`); empty when the process is
  // still running then.
  Result<std::optional<ExitStatus>, Error> wait_for(std::chrono::milliseconds limit,
                                                    const Clock& clock = *system_clock());
  // True once the process has ended (or was reaped or released); it is not
  // reaped by looking.
  bool has_exited() const;
  // A descriptor that becomes readable when the process ends (invalid on
  // kernels without process descriptors).
  int pidfd() const { return pidfd_.get(); }
  // Sends SIGKILL (to the group when the child leads one); the process must
  // still be reaped with wait().
  void kill();
  // Gives up ownership: the process is neither killed nor reaped by this
  // object. The pipes go with the result.
  ReleasedChild release() &&;

 private:
  Child() = default;
  void kill_and_reap();

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  bool own_group_ = false;
  bool reaped_ = true;
  UniqueFd in_, out_, err_;
};

// Reaps an abandoned child on a background thread whenever it ends, so that
// it leaves no zombie behind.
void reap_in_background(ReleasedChild child);

// "exit code: N" or "signal: N": the status as a short text.
std::string describe(const ExitStatus& status);

}  // namespace corvale
