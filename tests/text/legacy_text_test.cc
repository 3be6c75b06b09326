// Whole text files of unknown encoding: byte-order marks, the NUL test,
// UTF-8, and the legacy encodings tried in turn.
#include "text/legacy_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvale::text {
namespace {

using namespace std::string_literals;

// "日本語" in Shift_JIS, "한국어" in EUC-KR.
const std::string kShiftJisText = "\x93\xFA\x96\x7B\x8C\xEA";
const std::string kEucKrText = "\xC7\xD1\xB1\xB9\xBE\xEE";

TEST(DecodeTextBytes, ReadsMarksUtf8AndLegacyEncodings) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"empty", "", std::nullopt},
      {"UTF-8 mark only", "\xEF\xBB\xBF", ""},
      {"UTF-16LE mark only", "\xFF\xFE", ""},
      {"UTF-8 with mark", "\xEF\xBB\xBF" "a\xE3\x81\x82", "aあ"},
      {"ill-formed after UTF-8 mark", "\xEF\xBB\xBF" "a\xE3\x81", std::nullopt},
      {"UTF-16LE", "\xFF\xFE" "a\0\x42\x30"s, "aあ"},
      {"UTF-16BE", "\xFE\xFF" "\0a\x30\x42"s, "aあ"},
      {"UTF-16LE pair", "\xFF\xFE" "\x3D\xD8\x00\xDE"s, "😀"},
      {"UTF-16 odd byte", "\xFF\xFE" "a\0b"s, std::nullopt},
      {"UTF-16 lone surrogate", "\xFF\xFE" "\x3D\xD8" "a\0"s, std::nullopt},
      {"two NULs pass", "a\0b\0c"s, "a\0b\0c"s},
      {"three NULs fail", "a\0b\0c\0"s, std::nullopt},
      {"UTF-16LE readme without a mark", "C\0V\0:\0\xC6\x30\r\0\n\0"s, std::nullopt},
      {"UTF-16 mark before a lone low surrogate", "\xFE\xFF" "\xDC\x00"s, std::nullopt},
      {"NULs after the first 4096 bytes", std::string(4096, 'a') + "\0\0\0"s,
       std::string(4096, 'a') + "\0\0\0"s},
      {"UTF-8", "ok あ", "ok あ"},
      {"Shift_JIS", kShiftJisText, "日本語"},
      {"Shift_JIS readme", "CV\x81\x46\x8D\xB2\x93\xA1\r\n\x83\x65\x83\x58\x83\x67\r\n",
       "CV：佐藤\r\nテスト\r\n"},
      {"EUC-KR", kEucKrText, "한국어"},
      // Neither Shift_JIS nor EUC-KR maps 82 40.
      {"GBK", "\x82\x40", "侤"},
      {"no encoding fits", "\x80\x81", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_text_bytes(c.bytes), c.text) << c.name;
}

TEST(DecodeCharset, StopsAtTheFirstMalformedSequenceAndReadsLargeInput) {
  EXPECT_EQ(decode_charset(kShiftJis, kShiftJisText), "日本語");
  // A lead byte cut off at the end.
  EXPECT_EQ(decode_charset(kShiftJis, "\x93"), std::nullopt);
  EXPECT_EQ(decode_charset("no-such-charset", "a"), std::nullopt);
  // More than one conversion buffer's worth comes back whole.
  std::string big;
  for (int i = 0; i < 40000; ++i) big += kShiftJisText;
  auto text = decode_charset(kShiftJis, big);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), size_t{40000} * 9);
  EXPECT_TRUE(text->ends_with("日本語"));
}

}  // namespace
}  // namespace corvale::text
