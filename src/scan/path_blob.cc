#include "scan/path_blob.h"

#include "base/utf8.h"

#include <cstdint>

namespace corvale::scan {
namespace {

// Length of the well-formed UTF-8 sequence at s[i] and its code point, or 0
// when the bytes there are not well-formed (Unicode Table 3-7: no overlong
// forms, no surrogates, nothing above U+10FFFF).
size_t utf8_sequence(std::string_view s, size_t i, char32_t* cp) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const size_t left = s.size() - i;
  const uint8_t b0 = b(0);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  const auto cont = [&](size_t k, uint8_t lo = 0x80, uint8_t hi = 0xBF) {
    return k < left && b(k) >= lo && b(k) <= hi;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return 0;
    *cp = (char32_t(b0 & 0x1F) << 6) | (b(1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const uint8_t lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const uint8_t hi = b0 == 0xED ? 0x9F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2)) return 0;
    *cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const uint8_t lo = b0 == 0xF0 ? 0x90 : 0x80;
    const uint8_t hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2) || !cont(3)) return 0;
    *cp = (char32_t(b0 & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
          (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    return 4;
  }
  return 0;
}

template <class Sink>
void for_each_unit(std::string_view path, Sink&& sink) {
  size_t i = 0;
  while (i < path.size()) {
    char32_t cp = 0;
    const size_t n = utf8_sequence(path, i, &cp);
    if (n == 0) {
      sink(static_cast<char16_t>(0xDC00 | static_cast<uint8_t>(path[i])));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      sink(static_cast<char16_t>(0xD800 | (cp >> 10)));
      sink(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      sink(static_cast<char16_t>(cp));
    }
    i += n;
  }
}

}  // namespace

bool is_well_formed_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const size_t n = utf8_sequence(s, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::u16string path_to_utf16(std::string_view native_path) {
  std::u16string out;
  out.reserve(native_path.size());
  for_each_unit(native_path, [&](char16_t u) { out += u; });
  return out;
}

std::string utf16_to_path(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      append_utf8(out, cp);
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out += static_cast<char>(u & 0xFF);  // an escaped byte
    } else {
      append_utf8(out, u);  // lone surrogates outside the escape range: generalised UTF-8
    }
  }
  return out;
}

std::string encode_path_blob(std::string_view native_path) {
  std::string out;
  out.reserve(native_path.size() * 2);
  for_each_unit(native_path, [&](char16_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  });
  return out;
}

Result<std::string, ScanError> decode_path_blob(std::string_view blob) {
  if (blob.size() % 2 != 0) return err(ScanError{InvalidConfig{"invalid UTF-16 path BLOB"}});
  std::u16string units(blob.size() / 2, u'\0');
  for (size_t k = 0; k < units.size(); ++k) {
    units[k] = static_cast<char16_t>(static_cast<uint8_t>(blob[2 * k]) |
                                     (static_cast<uint8_t>(blob[2 * k + 1]) << 8));
  }
  return utf16_to_path(units);
}

std::string folder_prefix_blob(std::string_view folder_blob) {
  std::string out(folder_blob);
  out.append(kPathSeparatorBlob);
  return out;
}

std::string display_path(std::string_view native_path) {
  std::string out;
  out.reserve(native_path.size());
  size_t i = 0;
  while (i < native_path.size()) {
    char32_t cp = 0;
    const size_t n = utf8_sequence(native_path, i, &cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(native_path.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace corvale::scan
