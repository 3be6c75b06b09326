#include "app/erase_request.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/erase_scope.h"
#include "base/write_all.h"

namespace corvale::app {
namespace {

Result<std::string, Error> running_executable() {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size())
    return Err{
        Error{std::string("the running executable cannot be found: ") + std::strerror(errno)}};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string temp_folder() {
  if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') return t;
  return "/tmp";
}

// Writes all of `bytes`, repeating partial and interrupted writes. A reader
// that has gone makes the write fail with EPIPE instead of raising SIGPIPE.
Result<void, Error> write_all_without_sigpipe(int fd, std::string_view bytes) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  Result<void, Error> result;
  if (const int e = write_all(fd, bytes); e != 0) {
    result = Err{Error{std::string("write: ") + std::strerror(e)}};
    if (e == EPIPE) {
      // Take the SIGPIPE this thread now has pending, so it is not
      // delivered when the mask is restored.
      timespec zero{0, 0};
      sigtimedwait(&pipe_set, nullptr, &zero);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

}  // namespace

EraserSlot& process_eraser_slot() {
  static EraserSlot* slot = new EraserSlot();  // lives until the process ends
  return *slot;
}

SpawnSpec erase_app_data_args(const std::string& executable, bool break_away) {
  SpawnSpec spec;
  spec.program = executable;
  spec.args = {kEraseAppDataFlag};
  spec.cwd = temp_folder();
  spec.in = Stdio::Pipe;
  spec.out = Stdio::Null;
  spec.err = Stdio::Null;
  spec.new_session = break_away;
  return spec;
}

Result<ReleasedChild, Error> start_erase_helper(const Plan& plan, const std::string& executable) {
  // The line is encoded before anything starts: a plan that cannot be
  // encoded starts no process at all.
  std::string line = TRY(encode_plan(plan));
  std::string exe = executable;
  if (exe.empty()) exe = TRY(running_executable());
  auto child = Child::spawn(erase_app_data_args(exe, true));
  if (!child.ok()) child = Child::spawn(erase_app_data_args(exe, false));
  if (!child.ok()) return Err{std::move(child).error()};
  if (!child->stdin_fd().valid()) return Err{Error{"the eraser has no input pipe"}};
  // On failure the Child goes out of scope, which kills and reaps it.
  TRY(write_all_without_sigpipe(child->stdin_fd().get(), line));
  return std::move(child).value().release();
}

Result<void, AppFailure> erase_app_data(const EraseRequest& request, EraserSlot& slot) {
  auto scope = erase_scope_roots(request.identifier);
  if (!scope) return Err{AppFailure{kEraseScope}};
  auto planned = erase_data_paths(request.identifier);
  if (!planned.ok()) return Err{AppFailure{kErasePaths}};
  auto accepted = check_erase_paths(*scope, *planned);
  if (!accepted.ok()) return Err{AppFailure{kEraseScope}};
  {
    std::lock_guard lock(slot.mutex);
    if (!slot.eraser) {
      auto started = start_erase_helper(Plan{request.identifier, std::move(accepted).value()},
                                        request.executable);
      if (!started.ok()) return Err{app_failure(kEraseHelper, "cause", started.error().message)};
      slot.eraser = std::move(started).value();
    }
  }
  auto exit_app = request.exit_app;
  auto task = [exit_app] {
    if (exit_app) exit_app(0);
  };
  if (request.schedule) {
    request.schedule(kExitDelayAfterErase, task);
  } else {
    std::thread([task] {
      std::this_thread::sleep_for(kExitDelayAfterErase);
      task();
    }).detach();
  }
  return {};
}

}  // namespace corvale::app
