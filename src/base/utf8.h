// UTF-8 in both directions, shared by every module that handles text: the
// encoding of single code points (the JSON reader, path blobs, ignore
// patterns), well-formedness checks, and the one lossy decoder that turns
// arbitrary bytes (file names, program output, archive entries) into text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvale {

// Appends the UTF-8 form of `cp` to `out`. `cp` is a code point
// value up to U+10FFFF; a lone surrogate is written in the generalized
// three-byte form, which path blobs use to carry bytes that are not UTF-8.
void append_utf8(std::string& out, char32_t cp);

namespace utf8_detail {

// The number of bytes a sequence led by `b0` has and the range its second
// byte must fall in (Unicode Table 3-7); 0 bytes for a byte that leads none.
struct Lead {
  size_t length = 0;
  uint8_t lo = 0x80;
  uint8_t hi = 0xBF;
};

inline Lead lead_of(uint8_t b0) {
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

}  // namespace utf8_detail

// Length of the well-formed UTF-8 sequence that starts at `s[i]`, or 0 when
// the bytes there do not form one (Unicode Table 3-7: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF, no cut-off sequence). When it
// is not 0 and `cp` is not null, `*cp` receives the code point. `i` is below
// `s.size()`. Inline, because the JSON reader asks it for every non-ASCII
// character of its strings.
inline size_t utf8_sequence(std::string_view s, size_t i, char32_t* cp = nullptr) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const utf8_detail::Lead lead = utf8_detail::lead_of(p[0]);
  if (lead.length == 0 || lead.length > s.size() - i) return 0;
  if (lead.length > 1) {
    if (p[1] < lead.lo || p[1] > lead.hi) return 0;
    for (size_t k = 2; k < lead.length; ++k)
      if ((p[k] & 0xC0) != 0x80) return 0;
  }
  if (cp != nullptr) {
    const auto b = [&](size_t k) { return char32_t(p[k]); };
    switch (lead.length) {
      case 1: *cp = b(0); break;
      case 2: *cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
      case 3: *cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
      default:
        *cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        break;
    }
  }
  return lead.length;
}

// True when every byte of `s` is part of a well-formed UTF-8 sequence.
// This and utf8_sequence are the program's one well-formedness check: path
// texts, text columns, web addresses and JSON strings are checked with them.
bool is_well_formed_utf8(std::string_view s);

// The bytes as UTF-8 text: well-formed sequences are kept, and each maximal
// subpart of an ill-formed sequence becomes one U+FFFD (the Unicode
// standard's recommended practice). A maximal subpart is the longest run of
// bytes that starts a well-formed sequence without completing it, or else a
// single byte: "E3 81" gives one U+FFFD, "ED A0 80" (an encoded surrogate)
// gives three. Well-formed input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// The text of UTF-16 code units: well-formed surrogate pairs decoded, every
// unpaired surrogate (in a path blob, a byte that was not UTF-8) as U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);

}  // namespace corvale
