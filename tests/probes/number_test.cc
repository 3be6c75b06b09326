#include "probes/number.h"

#include <gtest/gtest.h>

namespace corvale::probes {
namespace {

TEST(ParseUnsignedDecimal, AcceptsDigitsWithOptionalPlus) {
  struct Case {
    const char* text;
    std::optional<uint64_t> want;
  } cases[] = {
      {"0", 0},
      {"4096", 4096},
      {"+16384", 16384},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},  // one above the maximum
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"\xef\xbc\x91", std::nullopt},  // a full-width digit is not a digit
  };
  for (const auto& c : cases) EXPECT_EQ(parse_unsigned_decimal(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace corvale::probes
