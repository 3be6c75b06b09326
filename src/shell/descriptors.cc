#include "shell/descriptors.h"

#include <dirent.h>
#include <fcntl.h>

#include <cstdlib>
#include <vector>

namespace corvale::shell {

int mark_descriptors_close_on_exec() {
  std::vector<int> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      char* end = nullptr;
      long fd = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
      fds.push_back(static_cast<int>(fd));
    }
    closedir(dir);
  }
  int changed = 0;
  for (int fd : fds) {
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0 || (flags & FD_CLOEXEC)) continue;
    if (fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0) ++changed;
  }
  return changed;
}

}  // namespace corvale::shell
