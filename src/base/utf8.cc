#include "base/utf8.h"

#include <cstdint>

namespace corvale {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The number of bytes a sequence led by `b0` has and the range its second
// byte must fall in (Unicode Table 3-7); 0 bytes for a byte that leads none.
struct Lead {
  size_t length = 0;
  uint8_t lo = 0x80;
  uint8_t hi = 0xBF;
};

Lead lead_of(uint8_t b0) {
  if (b0 < 0x80) return {1};
  if (b0 >= 0xC2 && b0 <= 0xDF) return {2};
  if (b0 == 0xE0) return {3, 0xA0, 0xBF};
  if (b0 == 0xED) return {3, 0x80, 0x9F};  // no encoded surrogates
  if (b0 >= 0xE1 && b0 <= 0xEF) return {3};
  if (b0 == 0xF0) return {4, 0x90, 0xBF};  // no overlong forms
  if (b0 == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  if (b0 >= 0xF1 && b0 <= 0xF3) return {4};
  return {};
}

// How many bytes from `s[i]` on fit the sequence their first byte leads:
// the whole sequence when it is well-formed, the maximal subpart (at least
// one byte) when it is not. `*complete` tells which.
size_t fitting_bytes(std::string_view s, size_t i, bool* complete) {
  const uint8_t b0 = static_cast<uint8_t>(s[i]);
  const Lead lead = lead_of(b0);
  if (lead.length <= 1) {
    *complete = lead.length == 1;
    return 1;
  }
  size_t n = 1;
  while (n < lead.length && i + n < s.size()) {
    const uint8_t b = static_cast<uint8_t>(s[i + n]);
    const uint8_t lo = n == 1 ? lead.lo : 0x80;
    const uint8_t hi = n == 1 ? lead.hi : 0xBF;
    if (b < lo || b > hi) break;
    ++n;
  }
  *complete = n == lead.length;
  return n;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

size_t utf8_sequence(std::string_view s, size_t i, char32_t* cp) {
  bool complete = false;
  const size_t n = fitting_bytes(s, i, &complete);
  if (!complete) return 0;
  if (cp != nullptr) {
    const auto b = [&](size_t k) { return char32_t(static_cast<uint8_t>(s[i + k])); };
    switch (n) {
      case 1: *cp = b(0); break;
      case 2: *cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
      case 3: *cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
      default:
        *cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        break;
    }
  }
  return n;
}

bool is_well_formed_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<uint8_t>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    bool complete = false;
    i += fitting_bytes(s, i, &complete);
    if (!complete) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_well_formed_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  size_t i = 0;
  while (i < bytes.size()) {
    bool complete = false;
    const size_t n = fitting_bytes(bytes, i, &complete);
    if (complete) {
      out.append(bytes.substr(i, n));
    } else {
      out.append(kReplacement);
    }
    i += n;
  }
  return out;
}

}  // namespace corvale
