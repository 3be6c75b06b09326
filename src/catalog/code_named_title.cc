#include "catalog/code_named_title.h"

#include <vector>

#include "base/utf8.h"
#include "catalog/cover_choice.h"
#include "catalog/product_code.h"
#include "scan/path_blob.h"

namespace corvale::catalog {
namespace {

// The named components of a relative path ('/' separated; empty and "."
// components dropped).
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") out.push_back(part);
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string title_for_code_named_media(std::string_view title,
                                       std::optional<std::span<const uint8_t>> relative_path) {
  if (!relative_path || !catalog::is_strict_code(title)) return std::string(title);
  auto native = scan::decode_path_blob(std::string_view(
      reinterpret_cast<const char*>(relative_path->data()), relative_path->size()));
  if (!native.ok()) return std::string(title);
  const std::vector<std::string_view> parts = components(*native);
  // parts.back() is the file; the folder holding it comes before. Container
  // and image folders ("scans", "特典イラスト", "mp3") never name the work:
  // the folder above them does, and a cover with only such folders above it
  // keeps the title.
  if (parts.size() < 2) return std::string(title);
  size_t at = parts.size() - 2;
  while (catalog::is_untitled_folder_name(parts[at])) {
    if (at == 0) return std::string(title);
    --at;
  }
  std::string folder = utf8_lossy(parts[at]);
  if (folder.empty()) return std::string(title);
  if (folder.size() >= 4 && folder.compare(0, 4, "Disc") == 0) {
    if (at == 0) return folder;
    std::string above = utf8_lossy(parts[at - 1]);
    return above.empty() ? std::string(title) : above;
  }
  return folder;
}

}  // namespace corvale::catalog
