#include "entry/display_path.h"

#include "base/utf8.h"

namespace corvale::entry {

std::string path_text_or_dot(std::string_view bytes) {
  if (bytes.empty()) return ".";
  return utf8_lossy(bytes);
}

std::string path_text_or_dot(const std::filesystem::path& path) {
  return path_text_or_dot(std::string_view(path.native()));
}

}  // namespace corvale::entry
