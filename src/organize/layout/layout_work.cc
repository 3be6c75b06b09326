#include "organize/layout/layout_work.h"

#include "base/utf8.h"
#include "scan/path_blob.h"
#include "text/unicode.h"

namespace corvale::organize::layout {
namespace {

constexpr char kSep = scan::kPathSeparator;

// The text of one name: well-formed UTF-16 pairs kept, every unpaired
// surrogate (a byte that was not UTF-8) as U+FFFD.
std::string name_text(std::string_view name) {
  return utf16_to_utf8_lossy(scan::path_to_utf16(name));
}

// The components of a key: "/" first for an absolute one, then the names.
std::vector<std::string_view> key_components(std::string_view key) {
  std::vector<std::string_view> out;
  size_t i = 0;
  if (!key.empty() && key.front() == kSep) {
    out.push_back(key.substr(0, 1));
    i = 1;
  }
  while (i < key.size()) {
    size_t end = key.find(kSep, i);
    if (end == std::string_view::npos) end = key.size();
    if (end > i) out.push_back(key.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

}  // namespace

std::string path_compare_key(std::string_view path) {
  std::string out;
  bool absolute = !path.empty() && path.front() == kSep;
  if (absolute) out += kSep;
  bool first = true;  // no name written yet
  for (size_t i = 0; i <= path.size();) {
    size_t end = path.find(kSep, i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    // Only a relative path's very first component may be a kept ".".
    bool keep_dot = i == 0;
    i = end + 1;
    if (part.empty()) continue;
    if (part == "." && !keep_dot) continue;
    if (!first) out += kSep;
    first = false;
    out += text::to_lower_full(name_text(part));
  }
  return out;
}

bool key_lies_inside(std::string_view key, std::string_view outer_key) {
  std::vector<std::string_view> inner = key_components(key);
  std::vector<std::string_view> outer = key_components(outer_key);
  if (outer.size() > inner.size()) return false;
  for (size_t i = 0; i < outer.size(); ++i)
    if (inner[i] != outer[i]) return false;
  return true;
}

}  // namespace corvale::organize::layout
