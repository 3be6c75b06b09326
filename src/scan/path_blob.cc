#include "scan/path_blob.h"

#include "base/utf8.h"

#include <cstdint>

namespace corvale::scan {
namespace {

template <class Sink>
void for_each_unit(std::string_view path, Sink&& sink) {
  size_t i = 0;
  while (i < path.size()) {
    char32_t cp = 0;
    const size_t n = corvale::utf8_sequence(path, i, &cp);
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

}  // namespace corvale::scan
