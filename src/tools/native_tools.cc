/*
 * Locates bundled tools on disk and turns media paths into a form safe from option parsing.
 * resolve_native_tool asks native_tool_folder for the directory on each call and then checks the
 * file itself, so a changed environment takes effect at once.
 */
#include "tools/native_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace corvale::tools {

Result<std::string, std::error_code> native_tool_folder() {
  if (const char* dir = std::getenv(kNativeDirVariable); dir && *dir) return std::string(dir);
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  if (n < 0) return Err{std::error_code(errno, std::generic_category())};
  // readlink cuts a long path silently, so a completely filled buffer may hold only part of it.
  if (static_cast<size_t>(n) == exe.size()) {
    return Err{std::make_error_code(std::errc::filename_too_long)};
  }
  exe.resize(static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return std::string("./native");
  // "/opt/app/tool" gives "/opt/app/native"; "/tool" gives "/native", without a doubled slash.
  return exe.substr(0, slash == 0 ? 1 : slash) + (slash == 0 ? "native" : "/native");
}

Result<std::string, NativeToolError> resolve_native_tool(std::string_view name) {
  auto folder = native_tool_folder();
  if (!folder.ok()) return Err{NativeToolError(folder.error())};
  std::string path = std::move(folder).value();
  if (path.back() != '/') path += '/';
  path += name;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Err{NativeToolError(ToolMissing{})};
  }
  return path;
}

std::string tool_file_url(std::string_view path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) absolute = std::filesystem::path(path);
  return "file:" + absolute.string();
}

}  // namespace corvale::tools
