// File names taken from user data (archive entries, titles, tags) made to
// fit the file system's limit on one name.
//
//   fit_file_name(kana_300_bytes + ".mp3")  // the kana cut, "~1a2b3c4d.mp3": 255 bytes
//   fit_file_name("Track 01.mp3")          // unchanged
//
// Linux takes at most 255 bytes a name, while archives made on other systems
// carry names of up to 255 characters: 85 kana and ".mp3" are 259 bytes of
// UTF-8. A name within the limit comes back unchanged. A longer one keeps
// its extension (the part from the last dot, when that dot is not the first
// byte and the part holds at most kMaxKeptExtensionBytes) and the longest
// start of the rest, in whole UTF-8 characters, that leaves room for "~",
// 8 hex digits of the XXH3-64 of the whole name, and the extension.
// Two long names that differ anywhere, past the cut too, get different
// marks, so names of one folder stay apart; one name always shortens the
// same way, so the entries of one archive folder meet in one folder again.
// A byte that is not part of a UTF-8 sequence counts as one character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvale {

// The longest file name, in bytes, that Linux file systems take.
inline constexpr size_t kMaxFileNameBytes = 255;
// An extension longer than this, with its dot, is not kept apart.
inline constexpr size_t kMaxKeptExtensionBytes = 16;
// The bytes a shortened name's mark takes: "~" and 8 hex digits.
inline constexpr size_t kShortenedMarkBytes = 9;

// The length of the longest start of `text` within `max_bytes` that ends at
// a character boundary (a byte that is not UTF-8 is one character).
size_t utf8_fit(std::string_view text, size_t max_bytes);

// `name` when it holds at most `max_bytes` bytes, else the shortened name
// above (of at most `max_bytes` bytes; `max_bytes` is at least
// kShortenedMarkBytes + kMaxKeptExtensionBytes + 4).
std::string fit_file_name(std::string_view name, size_t max_bytes = kMaxFileNameBytes);

}  // namespace corvale
