// Failure texts that a worker process sends to its parent: at most the first
// 2048 characters (Unicode scalar values) of the error's text, never cutting
// a character in two.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvale::records {

inline constexpr size_t kMaxFailureChars = 2048;

// The first `max_chars` characters of `text` (the whole text when shorter).
// `text` is UTF-8; a character is a lead byte with its continuation bytes.
std::string cut_failure_text(std::string_view text, size_t max_chars = kMaxFailureChars);

}  // namespace corvale::records
