// ASCII-only text helpers for protocol tokens (HTTP header names, URL
// schemes), where Unicode case rules must not apply.
//
//   if (ascii_iequals(name, "content-length")) ...
#pragma once

#include <cstddef>
#include <string_view>

namespace corvale {

// True when `a` and `b` are equal with ASCII letters compared without case.
inline bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace corvale
