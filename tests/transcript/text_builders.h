// Texts the transcript tests build: repeats and runs of distinct ideographs.
#pragma once

#include <string>

#include "text/unicode.h"

namespace corvale::transcript::testing {

inline std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// `n` distinct ideographs from U+4E00 + `from`: no punctuation, no repeats,
// no dominant character.
inline std::string ideographs(int n, int from = 0) {
  std::u32string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char32_t>(0x4E00 + from + i));
  return text::to_utf8(s);
}

}  // namespace corvale::transcript::testing
