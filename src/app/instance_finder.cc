#include "app/instance_finder.h"

#include <dirent.h>
#include <signal.h>
// glibc 2.36 declares these without C linkage markers.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/child_process.h"

namespace corvale::app {
namespace {

bool real_uid_of(pid_t pid, uid_t& uid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream fields(line.substr(4));
      unsigned long real = 0;
      if (!(fields >> real)) return false;
      uid = static_cast<uid_t>(real);
      return true;
    }
  }
  return false;
}

bool matches(pid_t pid, ExecutableId exe, uid_t uid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  struct stat st;
  if (::stat(link.c_str(), &st) != 0) return false;  // gone, a zombie, or not ours to see
  if (st.st_dev != exe.dev || st.st_ino != exe.ino) return false;
  uid_t owner;
  return real_uid_of(pid, owner) && owner == uid;
}

}  // namespace

Result<ExecutableId, Error> executable_id(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return Err{Error{std::string(path) + ": " + std::strerror(errno)}};
  return ExecutableId{st.st_dev, st.st_ino};
}

std::vector<pid_t> other_instance_pids(ExecutableId exe, uid_t uid, pid_t self) {
  std::vector<pid_t> pids;
  DIR* proc = ::opendir("/proc");
  if (!proc) return pids;
  while (dirent* ent = ::readdir(proc)) {
    const char* name = ent->d_name;
    if (!*name ||
        !std::all_of(name, name + std::strlen(name), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    char* end = nullptr;
    long v = std::strtol(name, &end, 10);
    if (*end || v <= 0 || v > 0x7fffffff) continue;
    pid_t pid = static_cast<pid_t>(v);
    if (pid == self) continue;
    if (matches(pid, exe, uid)) pids.push_back(pid);
  }
  ::closedir(proc);
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool stop_instance(pid_t pid, ExecutableId exe, uid_t uid) {
  UniqueFd fd(::pidfd_open(pid, 0));
  if (!fd.valid()) return false;
  // The descriptor now pins this very process; if the id was reused between
  // the scan and pidfd_open, the check below sees the newcomer and refuses.
  if (!matches(pid, exe, uid)) return false;
  return ::pidfd_send_signal(fd.get(), SIGKILL, nullptr, 0) == 0;
}

}  // namespace corvale::app
