#include "catalog/stored_path.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace corvale::catalog {

namespace {

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), n, c);
  out.append(buf, static_cast<size_t>(n));
}

void append_unit(std::vector<uint8_t>& out, uint16_t unit) {
  out.push_back(static_cast<uint8_t>(unit & 0xFF));
  out.push_back(static_cast<uint8_t>(unit >> 8));
}

}  // namespace

Result<std::string, storage::StorageError> decode_stored_path(std::span<const uint8_t> blob) {
  if (blob.size() % 2 != 0)
    return Err{storage::StorageError(storage::InvalidConfiguration{
        "invalid scan configuration: " + std::string(kInvalidPathBlob)})};
  std::string out;
  out.reserve(blob.size() / 2);
  const size_t units = blob.size() / 2;
  auto unit_at = [&](size_t i) {
    return static_cast<uint16_t>(blob[2 * i] | (static_cast<uint16_t>(blob[2 * i + 1]) << 8));
  };
  for (size_t i = 0; i < units; ++i) {
    const uint16_t u = unit_at(i);
    if (U16_IS_LEAD(u) && i + 1 < units && U16_IS_TRAIL(unit_at(i + 1))) {
      append_utf8(out, U16_GET_SUPPLEMENTARY(u, unit_at(i + 1)));
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out.push_back(static_cast<char>(u & 0xFF));  // an escaped raw byte
    } else if (U16_IS_SURROGATE(u)) {
      // Another lone surrogate (written by a foreign system): kept as its
      // generalised UTF-8 form so that the name stays distinct.
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::vector<uint8_t> encode_stored_path(std::string_view native_path) {
  std::vector<uint8_t> out;
  out.reserve(native_path.size() * 2);
  const auto* s = reinterpret_cast<const uint8_t*>(native_path.data());
  const int32_t length = static_cast<int32_t>(native_path.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      // Each byte of an ill-formed sequence becomes its own escape.
      for (int32_t k = start; k < i; ++k) append_unit(out, static_cast<uint16_t>(0xDC00 | s[k]));
      continue;
    }
    if (c <= 0xFFFF) {
      append_unit(out, static_cast<uint16_t>(c));
    } else {
      append_unit(out, U16_LEAD(c));
      append_unit(out, U16_TRAIL(c));
    }
  }
  return out;
}

}  // namespace corvale::catalog
