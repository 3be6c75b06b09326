// Unicode helpers on code points and UTF-8 text, through ICU. The one place
// for character properties and text forms that several modules share: the
// transcript rules, cue breaking, exports and text checks all measure text
// in Unicode scalar values and ask the same properties.
//
//   std::u32string chars = text::decode_utf8(line);
//   if (text::is_white_space(chars[0])) ...
//   std::string key = text::to_utf8(text::lower_full(text::nfkc(chars)));
//
// Ill-formed UTF-8 is read lossily (base/utf8.h: each maximal ill-formed
// subpart becomes U+FFFD), so every function accepts any bytes.
#pragma once  // Map: docs/architecture.md#text

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::text {

// The code points of the text.
std::u32string decode_utf8(std::string_view utf8);
// The UTF-8 form of code points (each below U+110000).
std::string to_utf8(std::u32string_view chars);

// True when every byte is below 0x80.
bool is_ascii(std::string_view text);

// Number of code points of the text (ill-formed subparts count once each).
size_t count_scalars(std::string_view utf8);
// Number of characters with the Alphabetic property; ill-formed bytes count
// as none.
size_t count_alphabetic(std::string_view utf8);

// Character properties of the Unicode data ICU carries.
bool is_white_space(char32_t c);  // White_Space
bool is_alphabetic(char32_t c);   // Alphabetic
bool is_numeric(char32_t c);      // general category Nd, Nl or No
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
// A letter in the sense of name checks: an ASCII letter, or a character
// above U+00A9 with the Alphabetic property (kana and kanji count; the
// Latin-1 symbols up to the copyright sign do not).
inline bool is_letter_for_names(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c > 0xA9 && is_alphabetic(c));
}
inline bool is_ascii_alnum(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// Normalisation form NFKC.
std::u32string nfkc(std::u32string_view chars);
// The same on UTF-8 text, for names and titles: ASCII text is returned as is
// without calling into ICU, and text already in NFKC is checked on its bytes
// and returned unchanged.
std::string to_nfkc(std::string_view utf8);
// Normalisation form NFC (canonical composition), on UTF-8 text.
std::string to_nfc(std::string_view utf8);
// The full upper-case mapping of a whole text (root locale; one character
// may become several, as U+00DF becomes "SS").
std::string to_upper_full(std::string_view utf8);
// The full lower-case mapping of every character (root locale; one
// character may become several).
std::u32string lower_full(std::u32string_view chars);
// The same on UTF-8 text (final sigma in context).
std::string to_lower_full(std::string_view utf8);
// Whether to_lower_full leaves `utf8` as it is: valid UTF-8 none of whose
// characters has a lower-case mapping of its own (kana, kanji, digits,
// lower-case letters). Decoding alone, without ICU's string mapping.
bool lower_full_unchanged(std::string_view utf8);

// Without White_Space characters at either end.
std::u32string_view trim_white_space(std::u32string_view chars);
std::string_view trim_white_space(std::string_view utf8);

// The words of the text (maximal runs of characters that are not
// White_Space) joined by one space.
std::u32string collapse_white_space(std::u32string_view chars);
// The words of the text: maximal runs of characters that are not
// White_Space, in order; none for a text of White_Space only.
std::vector<std::string> split_white_space(std::string_view utf8);

}  // namespace corvale::text
