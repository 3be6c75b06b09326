#include "commands/path_blob_text.h"

#include <unicode/utf8.h>

namespace corvale::commands {
namespace {

void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void push_unit(std::vector<uint8_t>& out, uint32_t unit) {
  out.push_back(static_cast<uint8_t>(unit & 0xFF));
  out.push_back(static_cast<uint8_t>(unit >> 8));
}

}  // namespace

Result<std::string, Error> decode_path_blob(std::span<const uint8_t> blob) {
  if (blob.size() % 2 != 0) return Err{Error{std::string(kInvalidPathBlobMessage)}};
  std::string out;
  out.reserve(blob.size());
  const size_t units = blob.size() / 2;
  auto unit_at = [&](size_t i) { return static_cast<uint32_t>(blob[2 * i] | (blob[2 * i + 1] << 8)); };
  for (size_t i = 0; i < units; ++i) {
    const uint32_t u = unit_at(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const uint32_t low = unit_at(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xDC80 && u <= 0xDCFF) {
      out.push_back(static_cast<char>(u - 0xDC00));  // a raw byte of the name
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::vector<uint8_t> encode_path_blob(std::string_view native) {
  std::vector<uint8_t> out;
  out.reserve(native.size() * 2);
  const auto* bytes = reinterpret_cast<const uint8_t*>(native.data());
  const auto length = static_cast<int32_t>(native.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      // Each byte of an ill-formed sequence keeps its own surrogate.
      for (int32_t k = start; k < i; ++k) push_unit(out, 0xDC00 + bytes[k]);
      continue;
    }
    if (c >= 0x10000) {
      push_unit(out, 0xD800 + ((static_cast<uint32_t>(c) - 0x10000) >> 10));
      push_unit(out, 0xDC00 + ((static_cast<uint32_t>(c) - 0x10000) & 0x3FF));
    } else {
      push_unit(out, static_cast<uint32_t>(c));
    }
  }
  return out;
}

}  // namespace corvale::commands
