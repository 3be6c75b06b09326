// Blob literals for the SQL text the job benchmarks build their catalogues
// with: X'<upper-case hex>'.
#pragma once

#include <string>
#include <string_view>

namespace corvale::bench {

inline std::string sql_blob_literal(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "X'";
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out + "'";
}

}  // namespace corvale::bench
