// SQL literals for test fixtures that write rows as SQL text.
#pragma once

#include <string>
#include <string_view>

namespace corvale::testing {

// 'text' with every quote doubled.
inline std::string sql_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

// X'..' of `bytes` in upper-case hex.
inline std::string sql_blob(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "X'";
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  out.push_back('\'');
  return out;
}

}  // namespace corvale::testing
