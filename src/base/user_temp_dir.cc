#include "base/user_temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvale {

std::string user_temp_dir_path() {
  const char* base = std::getenv("TMPDIR");
  std::string dir = base && *base == '/' ? base : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir != "/") dir += '/';
  return dir + "com.quillory.organizer-" + std::to_string(::getuid());
}

Result<std::string, Error> user_temp_dir() {
  std::string dir = user_temp_dir_path();
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return Err{Error{"temporary folder " + dir + ": " + std::strerror(errno)}};
  }
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) {
    return Err{Error{"temporary folder " + dir + ": " + std::strerror(errno)}};
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return Err{Error{"temporary folder " + dir + ": not a private folder of this user"}};
  }
  return dir;
}

}  // namespace corvale
