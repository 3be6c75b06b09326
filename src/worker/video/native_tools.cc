/*
 * Locates the native tools on disk and builds the path form handed to them. Lookups go from the
 * folder to a joined path to a file type check, reading the environment and file system afresh.
 */
#include "worker/video/native_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace corvale::worker {

Result<std::string, WorkerError> native_tool_folder() {
  if (const char* dir = std::getenv(kNativeDirVariable); dir && *dir) return std::string(dir);
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  if (n < 0) return Err{pipe_error(io_error(std::error_code(errno, std::generic_category())))};
  // readlink does not report truncation, so a result filling all 4096 bytes may be cut short and
  // is refused; 4095 is the longest accepted.
  if (static_cast<size_t>(n) == exe.size()) {
    return Err{pipe_error(io_error(std::make_error_code(std::errc::filename_too_long)))};
  }
  exe.resize(static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return std::string("./native");
  // "/opt/app/worker" gives "/opt/app/native"; "/worker" has its slash at 0, which is kept, giving
  // "/native".
  return exe.substr(0, slash == 0 ? 1 : slash) + (slash == 0 ? "native" : "/native");
}

Result<std::string, WorkerError> resolve_native_tool_or(std::string_view name,
                                                        std::string_view missing) {
  std::string path = TRY(native_tool_folder());
  // back() needs a non-empty string, which every successful return of native_tool_folder provides.
  if (path.back() != '/') path += '/';
  path += name;
  struct stat st;
  // Any stat failure, a denied folder included, counts as missing; execute permission is not
  // checked.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Err{protocol_error(std::string(missing))};
  }
  return path;
}

Result<std::string, WorkerError> resolve_native_tool(std::string_view name) {
  return resolve_native_tool_or(name, kToolMissing);
}

std::string tool_file_url(std::string_view path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) absolute = std::filesystem::path(path);
  return "file:" + absolute.string();
}

}  // namespace corvale::worker
