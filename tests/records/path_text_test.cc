// Which path bytes have a Unicode text.
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"
#include "records/path_text.h"

namespace corvale::records {
namespace {

TEST(PathText, Utf8Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"/home/u/ボイス/😀.onnx", true},
      {"C:\\models\\a.bin", true},
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xed\x9f\xbf", true},       // U+D7FF
      {"\xed\xa0\x80", false},      // U+D800, a surrogate
      {"\xe0\x80\xaf", false},      // overlong
      {"\xc1\xbf", false},          // overlong
      {"abc\xe3\x81", false},       // cut short
      {"\x80", false},              // lone continuation byte
      {"\xff", false},
      {std::string("a\0b", 3), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_well_formed_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(check_path_text(c.bytes).ok(), c.valid);
  }
}

}  // namespace
}  // namespace corvale::records
