// Unicode helpers for names and titles, on UTF-8 text, through ICU:
// NFKC normalisation, the White_Space and
// Alphabetic properties, full lower-casing and scalar counts. Bytes that
// are not UTF-8 are read through utf8_lossy (base/utf8.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvale::catalog {

// True when every byte is below 0x80.
bool is_ascii(std::string_view text);

// The text in Unicode normalisation form NFKC. ASCII text is returned as is
// without calling into ICU. Ill-formed UTF-8 is read lossily first.
std::string to_nfkc(std::string_view utf8);

// Number of Unicode scalar values (code points) of valid UTF-8 text.
size_t count_scalars(std::string_view utf8);

// Whether a code point has the White_Space property.
bool is_white_space(char32_t c);

// The text without White_Space characters at either end.
std::string_view trim_white_space(std::string_view utf8);

// Number of characters with the Alphabetic property.
size_t count_alphabetic(std::string_view utf8);

// Full Unicode lower-casing (root locale, final sigma in context).
std::string to_lower_full(std::string_view utf8);

}  // namespace corvale::catalog
