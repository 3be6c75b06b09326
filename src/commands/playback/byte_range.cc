#include "commands/playback/byte_range.h"

#include <limits>

namespace corvale::commands::playback {

namespace {

// An unsigned 64-bit decimal with one optional leading "+"; nothing on
// overflow, on any other character or when no digit follows.
std::optional<uint64_t> parse_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<ByteRange> parse_byte_range(std::string_view value, uint64_t length) {
  constexpr std::string_view kUnit = "bytes=";
  if (length == 0 || value.size() < kUnit.size() || !value.starts_with(kUnit)) return std::nullopt;
  std::string_view rest = value.substr(kUnit.size());
  if (rest.find(',') != std::string_view::npos) return std::nullopt;
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view a = rest.substr(0, dash);
  const std::string_view b = rest.substr(dash + 1);
  if (!a.empty()) {
    auto start = parse_number(a);
    if (!start) return std::nullopt;
    uint64_t end = length - 1;
    if (!b.empty()) {
      auto last = parse_number(b);
      if (!last) return std::nullopt;
      if (*last < end) end = *last;
    }
    if (*start >= length || end < *start) return std::nullopt;
    return ByteRange{*start, end};
  }
  auto suffix = parse_number(b);
  if (!suffix || *suffix == 0) return std::nullopt;
  const uint64_t start = *suffix > length ? 0 : length - *suffix;
  return ByteRange{start, length - 1};
}

}  // namespace corvale::commands::playback
