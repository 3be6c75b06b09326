#include "commands/playback/byte_range.h"

#include <limits>
#include <optional>

namespace corvale::commands::playback {

namespace {

// Decimal digits only, at least one; a value past 64 bits is the largest
// one (it can only mean "past the end" or "to the end").
std::optional<uint64_t> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

}  // namespace

RangeRequest parse_byte_range(std::string_view value, uint64_t length) {
  using Kind = RangeRequest::Kind;
  constexpr std::string_view kUnit = "bytes=";
  if (!value.starts_with(kUnit)) return {};
  std::string_view rest = value.substr(kUnit.size());
  if (rest.find(',') != std::string_view::npos) return {Kind::several};
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view a = rest.substr(0, dash);
  const std::string_view b = rest.substr(dash + 1);
  if (!a.empty()) {
    auto start = parse_number(a);
    if (!start) return {};
    std::optional<uint64_t> last;
    if (!b.empty()) {
      last = parse_number(b);
      if (!last || *last < *start) return {};
    }
    if (*start >= length) return {Kind::unsatisfiable};
    const uint64_t end = last && *last < length - 1 ? *last : length - 1;
    return {Kind::range, ByteRange{*start, end}};
  }
  auto suffix = parse_number(b);
  if (!suffix) return {};
  if (*suffix == 0 || length == 0) return {Kind::unsatisfiable};
  const uint64_t start = *suffix > length ? 0 : length - *suffix;
  return {Kind::range, ByteRange{start, length - 1}};
}

}  // namespace corvale::commands::playback
