// Finding and stopping the user's other running processes of one executable
// file, through /proc: a process matches when /proc/<pid>/exe is the same
// file (device and inode) and its real user id is the given one.
#pragma once

#include <sys/types.h>

#include <vector>

#include "base/result.h"

namespace corvale::app {

struct ExecutableId {
  dev_t dev = 0;
  ino_t ino = 0;
  friend bool operator==(const ExecutableId&, const ExecutableId&) = default;
};

// The file that `path` names, links followed ("/proc/self/exe" gives the
// running executable).
Result<ExecutableId, Error> executable_id(const char* path);

// Ids of the running processes of `exe` whose real user id is `uid`, in
// ascending order, without `self`.
std::vector<pid_t> other_instance_pids(ExecutableId exe, uid_t uid, pid_t self);

// Kills `pid` with SIGKILL through a process descriptor, after checking
// through that descriptor's process that it still matches (so a reused id is
// never hit). False when it no longer matches or cannot be signalled.
bool stop_instance(pid_t pid, ExecutableId exe, uid_t uid);

}  // namespace corvale::app
