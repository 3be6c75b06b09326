// The text rules every studio check shares: what the user types is trimmed
// of Unicode White_Space at both ends (U+3000 included) and measured in
// Unicode scalar values, never in bytes or UTF-16 units.
//
//   if (too_long(note, 1000)) return Err{storage::Refusal{kTooLong}};
//   std::string stored = trimmed(licensor);   // "  Name " -> "Name"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvale::studio {

// The text without White_Space at either end.
std::string trimmed(std::string_view text);

// True when the trimmed text is empty.
bool is_blank(std::string_view text);

// Number of Unicode scalar values of the UTF-8 text.
size_t char_count(std::string_view text);

// True when the text has more than `limit` scalar values.
bool too_long(std::string_view text, size_t limit);

// The first `limit` scalar values of the text; the text itself when it is
// not longer.
std::string first_chars(std::string_view text, size_t limit);

}  // namespace corvale::studio
