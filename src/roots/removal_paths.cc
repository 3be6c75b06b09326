#include "roots/removal_paths.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <memory>

#include "base/utf8.h"
#include "catalog/path_parts.h"
#include "scan/path_blob.h"

namespace corvale::roots {

namespace {

// Full Unicode upper-casing (root locale) of valid UTF-8 text.
std::string to_upper_full(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) return std::string(utf8);
  std::string out(utf8.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToUpper(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                           utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(utf8);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::string(utf8);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_plain_relative_path(std::string_view path) {
  if (path.empty()) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(scan::kPathSeparator, start);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
      return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string folder_prefix_blob(std::string_view path) {
  return scan::folder_prefix_blob(scan::encode_path_blob(path));
}

bool name_contains_folded(std::string_view folder, std::string_view code) {
  const std::string_view last = catalog::path_file_name(folder);
  if (last.empty() || code.empty()) return false;
  const std::string name = to_upper_full(utf8_lossy(last));
  const std::string wanted = to_upper_full(utf8_lossy(code));
  for (size_t at = name.find(wanted); at != std::string::npos; at = name.find(wanted, at + 1)) {
    const size_t after = at + wanted.size();
    if (after == name.size() || !is_ascii_digit(name[after])) return true;
  }
  return false;
}

}  // namespace corvale::roots
