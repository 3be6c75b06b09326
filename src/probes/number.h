// The unsigned decimal form that the probes and the memory budget accept:
// one optional leading '+', then ASCII digits only, no overflow of 64 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvale::probes {

// Returns the value, or nothing for an empty text, a lone '+', a minus sign,
// any other character, or a value above 2^64 - 1.
std::optional<uint64_t> parse_unsigned_decimal(std::string_view text);

}  // namespace corvale::probes
