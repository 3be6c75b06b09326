// The byte range a "Range" header value asks for, read strictly: "bytes="
// in lower case with nothing between it and the range, unsigned decimal
// digits without signs or blanks. A value in any other form is not a range
// request at all (the whole file is served, as HTTP lets a server do); a
// well-formed one that names nothing inside the file is unsatisfiable; one
// that names several ranges is told apart, since only one is served.
//
//   parse_byte_range("bytes=100-199", 1000)  // range {100, 199}
//   parse_byte_range("bytes=-500", 1000)     // range {500, 999}
//   parse_byte_range("bytes=1000-", 1000)    // unsatisfiable: starts past the end
//   parse_byte_range("bytes=+5-+9", 1000)    // invalid
#pragma once  // Map: docs/architecture.md#commands

#include <cstdint>
#include <string_view>

namespace corvale::commands::playback {

// An inclusive byte range.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct RangeRequest {
  enum class Kind {
    range,          // `range` lies inside the file
    unsatisfiable,  // well formed, but nothing of it lies inside the file
    several,        // "bytes=" with more than one range (a comma)
    invalid,        // not a byte-range value: to be ignored
  };
  Kind kind = Kind::invalid;
  ByteRange range{};
  friend bool operator==(const RangeRequest&, const RangeRequest&) = default;
};

// What the value asks of a file of `length` bytes. An open end or an end
// past the file is cut to the last byte, a suffix longer than the file is
// the whole file, and numbers too large for 64 bits count as the largest
// (so they start past the end or reach it). A range whose end is below its
// start is invalid; on an empty file every well-formed range is
// unsatisfiable.
RangeRequest parse_byte_range(std::string_view value, uint64_t length);

}  // namespace corvale::commands::playback
