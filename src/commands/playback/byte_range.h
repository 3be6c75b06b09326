// One byte range of a "Range" header value, strictly: "bytes=" in lower
// case with nothing between it and the range, a single range, unsigned
// decimal numbers with at most one leading "+" and no blanks.
//
//   parse_byte_range("bytes=100-199", 1000)  // {100, 199}
//   parse_byte_range("bytes=-500", 1000)     // {500, 999}
//   parse_byte_range("bytes=1000-", 1000)    // none: starts past the end
#pragma once  // Map: docs/architecture.md#commands

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvale::commands::playback {

// An inclusive byte range.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The range the value names within a file of `length` bytes (an open end or
// an end past the file is cut to the last byte; a suffix longer than the
// file is the whole file), or none when the value is malformed, names
// several ranges, or names nothing inside the file.
std::optional<ByteRange> parse_byte_range(std::string_view value, uint64_t length);

}  // namespace corvale::commands::playback
