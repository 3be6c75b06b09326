#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace corvale {
namespace {

TEST(AsciiLower, MapsOnlyTheAsciiCapitals) {
  // The bytes beside A and Z, and UTF-8 bytes whose low bits look like
  // capitals, stay as they are.
  const std::string in = std::string("@AZ[`az{09") + "\xC3\x89" + "\xC4\x81";
  const std::string want = std::string("@az[`az{09") + "\xC3\x89" + "\xC4\x81";
  EXPECT_EQ(ascii_lower(in), want);
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(ascii_lower(in[i]), want[i]) << i;
  EXPECT_EQ(ascii_lower(std::string_view()), "");
}

TEST(AsciiSpace, TrimsTheSixCLocaleSpacesAndNothingElse) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {" \t\n\v\f\rword \t\n\v\f\r", "word"},
      {"a b", "a b"},
      {"   ", ""},
      {"", ""},
      // No-break space (U+00A0 in UTF-8), a NUL byte and an ideographic
      // space are not ASCII white space.
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {std::string_view("\0x\0", 3), std::string_view("\0x\0", 3)},
      {" \xE3\x80\x80x ", "\xE3\x80\x80x"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_ascii_space(c.in), c.want) << c.in;
}

TEST(AsciiIequals, ComparesWithoutAsciiCase) {
  EXPECT_TRUE(ascii_iequals("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(ascii_iequals("abc", "abd"));
  EXPECT_FALSE(ascii_iequals("abc", "ab"));
  EXPECT_FALSE(ascii_iequals("@", "`"));  // 0x40 and 0x60 differ by the case bit only
}

}  // namespace
}  // namespace corvale
