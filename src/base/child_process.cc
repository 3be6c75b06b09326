/*
 * Starts programs with the streams, folder, environment and signal state a SpawnSpec asks for,
 * then watches, kills and reaps them. Child::spawn prepares everything in the parent and starts
 * the program through posix_spawn, or through fork_exec when a death signal or a niceness is
 * wanted. The resulting Child owns the process: pid_ and reaped_ decide whether its id may still
 * be signalled or waited for, and destroying an unreaped Child kills the process. Child::release
 * ends that ownership, after which reap_in_background can collect the exit.
 */
#include "base/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
// glibc 2.36 declares these without C linkage markers.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace corvale {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<std::pair<UniqueFd, UniqueFd>, Error> make_pipe() {
  int fds[2];
  // Close-on-exec is set as the pipe is made, so a program started by another thread at that
  // moment cannot inherit an end and hold the pipe open. fds[0] is the read end, fds[1] the write
  // end.
  if (::pipe2(fds, O_CLOEXEC) != 0) return Err{Error{std::string("pipe: ") + std::strerror(errno)}};
  return std::pair<UniqueFd, UniqueFd>{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

namespace {

// posix_spawn attributes and file actions, destroyed on every path.
struct SpawnParts {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnParts() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnParts() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

ExitStatus status_from_wait(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) {
    s.exited = true;
    s.code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    s.signal = WTERMSIG(st);
  }
  return s;
}

// Blocks until the process ends and collects its status, which frees the pid for reuse; the caller
// must not signal or wait for that pid afterwards.
Result<ExitStatus, Error> waitpid_blocking(pid_t pid) {
  int st = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &st, 0);
    if (r == pid) return status_from_wait(st);
    if (r < 0 && errno == EINTR) continue;
    return Err{Error{std::string("waitpid: ") + std::strerror(errno)}};
  }
}

// The fork-and-exec start of a child that needs steps posix_spawn lacks (a
// death signal, a niceness). Between fork and exec the child makes only
// async-signal-safe system calls: everything it needs (argument and
// environment vectors, the candidate program paths) is prepared before the
// fork. An exec failure travels back as errno over a close-on-exec pipe.
struct ForkPlan {
  // Borrowed, as are argv and envp, which point into vectors of Child::spawn; all of them must
  // stay alive until fork_exec returns.
  const SpawnSpec* spec = nullptr;
  int child_ends[3] = {-1, -1, -1};     // pipe ends to become 0..2; -1: per SpawnSpec::in/out/err
  std::vector<std::string> candidates;  // program paths to try in order
  char** argv = nullptr;
  char** envp = nullptr;
};

[[noreturn]] void run_forked_child(const ForkPlan& plan, pid_t parent, int report_fd) {
  const SpawnSpec& spec = *plan.spec;
  // The first errno met. Once it is set the remaining steps are skipped and it goes to the parent.
  int failure = 0;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Must come before the signal mask is emptied below, or a pending signal could run a handler of
  // the parent here. Ignored signals would also stay ignored across exec. SIGKILL and SIGSTOP
  // cannot be changed.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  if (spec.death_signal != 0) {
    ::prctl(PR_SET_PDEATHSIG, spec.death_signal);
    // The starter may have gone before the signal was armed.
    if (::getppid() != parent) ::_exit(127);
  }
  if (spec.new_session) {
    ::setsid();
  } else if (spec.new_process_group) {
    ::setpgid(0, 0);
  }
  if (spec.nice) ::setpriority(PRIO_PROCESS, 0, *spec.nice);
  const Stdio modes[3] = {spec.in, spec.out, spec.err};
  for (int fd = 0; fd < 3 && failure == 0; ++fd) {
    if (modes[fd] == Stdio::Pipe) {
      // dup2 onto the same number does nothing and would leave close-on-exec set, so that case is
      // handled apart; a real copy starts with the flag clear.
      if (plan.child_ends[fd] == fd) {
        ::fcntl(fd, F_SETFD, 0);  // already in place: keep it across exec
      } else if (::dup2(plan.child_ends[fd], fd) < 0) {
        failure = errno;
      }
    } else if (modes[fd] == Stdio::Null) {
      const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null_fd < 0 || ::dup2(null_fd, fd) < 0) failure = errno;
      // If open returned one of 0..2, closing it could take away a standard stream.
      if (null_fd > 2) ::close(null_fd);
    }
  }
  // Done before exec, so a relative program path is resolved from the new folder.
  if (failure == 0 && !spec.cwd.empty() && ::chdir(spec.cwd.c_str()) != 0) failure = errno;
  if (failure == 0) {
    // Everything but 0..2 and the report pipe (close-on-exec) goes.
    if (report_fd > 3) ::close_range(3, static_cast<unsigned>(report_fd) - 1, 0);
    ::close_range(static_cast<unsigned>(report_fd) + 1, ~0U, 0);
    // The mask survives exec, and fork_exec blocked every signal before the fork; without this the
    // program would start with them blocked.
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    // Stays ENOENT if no candidate exists. With EACCES from one folder and ENOENT from the next,
    // EACCES is reported.
    failure = ENOENT;
    for (const std::string& path : plan.candidates) {
      ::execve(path.c_str(), plan.argv, plan.envp);
      // Keep the most telling reason: a program found but refused.
      if (errno != ENOENT || failure == ENOENT) failure = errno;
    }
  }
  // Reached only on failure: a successful exec never returns and closes report_fd, which the
  // parent reads as end of file.
  ssize_t unused = ::write(report_fd, &failure, sizeof failure);
  (void)unused;
  ::_exit(127);
}

// The paths execvp would try for `program`.
std::vector<std::string> program_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path_env = std::getenv("PATH");
  std::string_view path = path_env != nullptr ? path_env : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> out;
  for (;;) {
    const size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    // An empty PATH entry means the current folder: ":/bin" and "ls" give "./ls", then "/bin/ls".
    out.push_back((dir.empty() ? std::string(".") : std::string(dir)) + "/" + program);
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return out;
}

// Returns once the child has either entered the new program or failed to, so a missing program is
// an error here and not an exit code later.
Result<pid_t, Error> fork_exec(const ForkPlan& plan) {
  auto report = TRY(make_pipe());
  sigset_t all, old;
  sigfillset(&all);
  // No handler of this process may run in the child before it resets them.
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) run_forked_child(plan, parent, report.second.get());
  const int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return Err{Error{plan.spec->program + ": " + std::strerror(fork_errno)}};
  // While this process held the write end, the read below could not see end of file after a
  // successful exec.
  report.second.reset();
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report.first.get(), &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  // A whole errno arrived, so the program never started; the child is reaped here because no Child
  // will own it.
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    (void)waitpid_blocking(pid);
    return Err{Error{plan.spec->program + ": " + std::strerror(child_errno)}};
  }
  return pid;
}

}  // namespace

Result<Child, Error> Child::spawn(const SpawnSpec& spec) {
  if (spec.program.empty()) return Err{Error{"spawn: empty program"}};
  // Only the posix_spawn route reads these. run_forked_child carries out the same settings from
  // the spec, so a change to one route needs its match in the other.
  SpawnParts parts;
  Child child;

  // The child's ends of the pipes live until posix_spawn has duplicated them.
  UniqueFd child_ends[3];
  const Stdio modes[3] = {spec.in, spec.out, spec.err};
  UniqueFd* parent_ends[3] = {&child.in_, &child.out_, &child.err_};
  for (int fd = 0; fd < 3; ++fd) {
    switch (modes[fd]) {
      case Stdio::Inherit: break;
      case Stdio::Null:
        posix_spawn_file_actions_addopen(&parts.actions, fd, "/dev/null",
                                         fd == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case Stdio::Pipe: {
        auto p = TRY(make_pipe());
        if (fd == 0) {
          child_ends[fd] = std::move(p.first);
          *parent_ends[fd] = std::move(p.second);
        } else {
          child_ends[fd] = std::move(p.second);
          *parent_ends[fd] = std::move(p.first);
        }
        posix_spawn_file_actions_adddup2(&parts.actions, child_ends[fd].get(), fd);
        break;
      }
    }
  }
  // Descriptors that other code left open without close-on-exec stay behind
  // too: the child gets its three standard streams and nothing else.
  posix_spawn_file_actions_addclosefrom_np(&parts.actions, 3);
  if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&parts.actions, spec.cwd.c_str());

  // Blocked and ignored signals are inherited across exec, so both are reset for the new program.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spec.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (spec.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose id is the child's own pid, which Child::kill relies on when
    // it signals -pid_.
    posix_spawnattr_setpgroup(&parts.attr, 0);
  }
  posix_spawnattr_setflags(&parts.attr, flags);
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&parts.attr, &empty);
  posix_spawnattr_setsigdefault(&parts.attr, &all);

  std::vector<std::string> argv_store;
  argv_store.reserve(spec.args.size() + 1);
  argv_store.push_back(spec.program);
  for (const auto& a : spec.args) argv_store.push_back(a);
  std::vector<char*> argv;
  // Pointers are taken only once argv_store is complete, since growing it could move the strings.
  // env_store is handled the same way.
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_store;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [k, v] : spec.extra_env) {
      // The "=" must follow the name directly: an extra PATH replaces "PATH=/bin" but leaves
      // "PATHEXT=x" alone.
      if (entry.size() > k.size() && entry.substr(0, k.size()) == k && entry[k.size()] == '=')
        replaced = true;
    }
    if (!replaced) env_store.emplace_back(entry);
  }
  for (const auto& [k, v] : spec.extra_env) env_store.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  if (spec.death_signal != 0 || spec.nice) {
    ForkPlan plan;
    plan.spec = &spec;
    for (int fd = 0; fd < 3; ++fd) plan.child_ends[fd] = child_ends[fd].get();
    plan.candidates = program_candidates(spec.program);
    plan.argv = argv.data();
    plan.envp = envp.data();
    pid = TRY(fork_exec(plan));
  } else {
    bool search = spec.program.find('/') == std::string::npos;
    int rc = search ? ::posix_spawnp(&pid, spec.program.c_str(), &parts.actions, &parts.attr,
                                     argv.data(), envp.data())
                    : ::posix_spawn(&pid, spec.program.c_str(), &parts.actions, &parts.attr,
                                    argv.data(), envp.data());
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) return Err{Error{spec.program + ": " + std::strerror(rc)}};
  }

  child.pid_ = pid;
  child.reaped_ = false;
  child.own_group_ = spec.new_session || spec.new_process_group;
  // Our own unreaped child cannot be replaced by another process, so the
  // descriptor names it for sure (pidfds are always close-on-exec).
  child.pidfd_.reset(::pidfd_open(pid, 0));
  // child_ends closes on return. With our copies gone, reading the child's output can reach end of
  // file once the child's side is closed.
  return child;
}

// The source is left with no pid and marked reaped, so its destructor does not kill the process
// that moved.
Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      pidfd_(std::move(o.pidfd_)),
      own_group_(o.own_group_),
      reaped_(std::exchange(o.reaped_, true)),
      in_(std::move(o.in_)),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    // The process held so far is killed and reaped before its pid is overwritten, or nothing could
    // collect it any more.
    kill_and_reap();
    pid_ = std::exchange(o.pid_, -1);
    pidfd_ = std::move(o.pidfd_);
    own_group_ = o.own_group_;
    reaped_ = std::exchange(o.reaped_, true);
    in_ = std::move(o.in_);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
  }
  return *this;
}

Child::~Child() { kill_and_reap(); }

void Child::kill_and_reap() {
  if (reaped_ || pid_ < 0) return;
  kill();
  // Closes our end of the child's input before the blocking wait.
  in_.reset();
  (void)waitpid_blocking(pid_);
  reaped_ = true;
}

// Only sends the signal; the process still has to be reaped. With a group of its own, descendants
// still in that group die too. The check on reaped_ keeps the signal from reaching an unrelated
// process that was given the same pid.
void Child::kill() {
  if (reaped_ || pid_ < 0) return;
  if (own_group_) {
    ::kill(-pid_, SIGKILL);
  } else if (pidfd_.valid()) {
    ::pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0);
  } else {
    ::kill(pid_, SIGKILL);
  }
}

Result<ExitStatus, Error> Child::wait() {
  if (reaped_) return Err{Error{"wait: the process was already reaped"}};
  auto st = waitpid_blocking(pid_);
  // After a failed wait the child still counts as unreaped, so the destructor tries again.
  if (st.ok()) reaped_ = true;
  return st;
}

bool Child::has_exited() const {
  if (reaped_ || pid_ < 0) return true;
  // Zeroed because waitid also returns 0 when the child is still running; si_pid then stays 0 and
  // the comparison below gives false.
  siginfo_t info{};
  for (;;) {
    // WNOWAIT: the process stays unreaped, so its id (and its group's)
    // cannot be taken by another process yet.
    int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return true;  // not ours to wait for: nothing left to watch
    return info.si_pid == pid_;
  }
}

// An empty optional means the limit passed with the child still running; it is not killed. A limit
// of 0 checks once without waiting.
Result<std::optional<ExitStatus>, Error> Child::wait_for(std::chrono::milliseconds limit,
                                                         const Clock& clock) {
  if (reaped_) return Err{Error{"wait: the process was already reaped"}};
  const Clock::Monotonic deadline = clock.monotonic() + limit;
  for (;;) {
    if (has_exited()) break;
    // Rounded up, so that 0.4 ms left polls for 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.monotonic());
    if (left.count() <= 0) return std::optional<ExitStatus>{};
    // Without a process descriptor, look again every 20 ms.
    int timeout = static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
    if (!pidfd_.valid()) timeout = std::min(timeout, 20);
    pollfd p{pidfd_.get(), POLLIN, 0};
    // The process descriptor turns readable at exit; with no descriptor this is a plain sleep.
    // After a signal interrupts it, the loop computes the time left afresh.
    int r = ::poll(&p, pidfd_.valid() ? 1 : 0, timeout);
    if (r < 0 && errno != EINTR) return Err{Error{std::string("poll: ") + std::strerror(errno)}};
  }
  // Does not block for a child seen to exit. If has_exited gave true because waitid failed, the
  // error comes out here.
  auto st = TRY(wait());
  return std::optional<ExitStatus>{st};
}

ReleasedChild Child::release() && {
  ReleasedChild r;
  r.pid = pid_;
  r.stdin_fd = std::move(in_);
  r.stdout_fd = std::move(out_);
  r.stderr_fd = std::move(err_);
  // Set although the process may still run, so that this object's destructor leaves it alone;
  // reaping is now up to the holder of the ReleasedChild.
  reaped_ = true;
  pid_ = -1;
  pidfd_.reset();
  return r;
}

void reap_in_background(ReleasedChild child) {
  pid_t pid = child.pid;
  // waitpid takes 0 and negative values as groups or any child, and would collect the exit of a
  // process owned elsewhere.
  if (pid <= 0) return;
  std::thread([pid] { (void)waitpid_blocking(pid); }).detach();
}

std::string describe(const ExitStatus& status) {
  if (status.exited) return "exit code: " + std::to_string(status.code);
  return "signal: " + std::to_string(status.signal);
}

}  // namespace corvale
