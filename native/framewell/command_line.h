// The command line of framewell, checked before any file is opened:
//
//   framewell info  <path>                     the duration as {"duration_ms":N}
//   framewell frame <path> <fraction> <edge>   one JPEG frame
//
// The count includes the program name: 3 to 5 is checked first, then the
// path, then the mode word (exact, case-sensitive) with its own count
// (info exactly 3, frame exactly 5), then the edge and the fraction.
//
// <path> is the standard padded Base64 of the file path's UTF-16LE units
// (the path blob form): a non-empty, even number of bytes without a zero
// unit, mapped back to the byte path (U+DC80..U+DCFF stand for raw bytes).
//
// <fraction> is read as strtod reads it (leading blanks and a sign allowed,
// trailing text ignored) and must lie in 0..1 (NaN refused). <edge> is read
// as a 32-bit strtoul in base 10 (a leading minus wraps, so "-1" is out of
// range) and must lie in 16..1024.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvale::framewell {

inline constexpr double kMaxFraction = 1.0;
inline constexpr uint32_t kMinEdge = 16;
inline constexpr uint32_t kMaxEdge = 1024;

struct InfoRun {
  std::string path;
};
struct FrameRun {
  std::string path;
  double fraction = 0;
  uint32_t edge = 0;
};
using Invocation = std::variant<InfoRun, FrameRun>;

// The run the arguments ask for, or nullopt when they are unusable.
std::optional<Invocation> parse_command_line(int argc, const char* const* argv);

// The byte path of a Base64 path argument.
std::optional<std::string> decode_path_argument(std::string_view text);
// A fraction in 0..1.
std::optional<double> parse_fraction(const char* text);
// An edge in 16..1024.
std::optional<uint32_t> parse_edge(const char* text);

}  // namespace corvale::framewell
