/*
 * Turns the argument strings into an Invocation, or nullopt at the first unusable one.
 * parse_command_line checks the count before it indexes argv, decodes the path, then hands the
 * remaining words to the number parsers. Nothing here opens a file or prints, and a refusal
 * carries no reason.
 */
#include "command_line.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/base64.h"
#include "scan/path_blob.h"

namespace corvale::framewell {

std::optional<std::string> decode_path_argument(std::string_view text) {
  const auto bytes = base64_decode(text);
  if (!bytes || bytes->empty() || bytes->size() % 2 != 0) return std::nullopt;
  std::u16string units(bytes->size() / 2, u'\0');
  for (size_t k = 0; k < units.size(); ++k) {
    // Low byte first: bytes 61 00 give U+0061. The uint8_t casts stop a signed char from
    // sign-extending, which would turn byte E9 into FFE9.
    units[k] = static_cast<char16_t>(static_cast<uint8_t>((*bytes)[2 * k]) |
                                     static_cast<uint8_t>((*bytes)[2 * k + 1]) << 8);
    if (units[k] == 0) return std::nullopt;
  }
  return scan::utf16_to_path(units);
}

std::optional<double> parse_fraction(const char* text) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // errno was cleared above because strtod sets it on a range error but leaves it alone on
  // success.
  if (end == text || errno == ERANGE) return std::nullopt;
  // NaN needs its own test, since both range comparisons are false for it.
  if (std::isnan(value) || value < 0.0 || value > kMaxFraction) return std::nullopt;
  return value;
}

std::optional<uint32_t> parse_edge(const char* text) {
  // strtoul on a 32-bit unsigned long: the magnitude must fit 32 bits and a
  // minus sign negates it modulo 2^32.
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return std::nullopt;
  errno = 0;
  const unsigned long long magnitude = std::strtoull(p, nullptr, 10);
  if (errno == ERANGE || magnitude > UINT32_MAX) return std::nullopt;
  // The wrap can land inside the range: "-4294967196" becomes 4294967296 - 4294967196 = 100 and is
  // accepted.
  const uint32_t value =
      negative ? uint32_t(0) - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
  if (value < kMinEdge || value > kMaxEdge) return std::nullopt;
  return value;
}

std::optional<Invocation> parse_command_line(int argc, const char* const* argv) {
  if (argc < 3 || argc > 5) return std::nullopt;
  auto path = decode_path_argument(argv[2]);
  if (!path) return std::nullopt;
  const std::string_view mode = argv[1];
  if (mode == "info" && argc == 3) return InfoRun{std::move(*path)};
  if (mode == "frame" && argc == 5) {
    const auto edge = parse_edge(argv[4]);
    if (!edge) return std::nullopt;
    const auto fraction = parse_fraction(argv[3]);
    if (!fraction) return std::nullopt;
    return FrameRun{std::move(*path), *fraction, *edge};
  }
  return std::nullopt;
}

}  // namespace corvale::framewell
