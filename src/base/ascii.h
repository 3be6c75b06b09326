// ASCII-only text helpers for protocol tokens (HTTP header names, URL
// schemes, hex digests, file extensions), where Unicode case and space rules
// must not apply. Bytes outside ASCII pass through unchanged.
//
//   if (ascii_iequals(name, "content-length")) ...
//   const std::string scheme = ascii_lower(raw_scheme);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvale {

// `c` with A-Z mapped to a-z; every other byte unchanged.
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with A-Z mapped to a-z; every other byte unchanged.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// True for the six ASCII white-space bytes of the C locale: space, \t, \n,
// \v, \f, \r.
inline bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// `text` without leading and trailing ASCII white space (is_ascii_space).
inline std::string_view trim_ascii_space(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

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
