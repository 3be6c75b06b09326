/*
 * Checks how an argument list becomes an info or frame run: first the mode word and the argument
 * count, then the text of each argument. The parse helper puts a program name in front and calls
 * parse_command_line, while the later tests call decode_path_argument, parse_fraction and
 * parse_edge directly, so that a refusal points at one rule. Path arguments are built by path_arg
 * with the encoding that the decoder has to reverse.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "scan/path_blob.h"

namespace corvale::framewell {
namespace {

std::string path_arg(std::string_view path) { return base64_encode(scan::encode_path_blob(path)); }

std::optional<Invocation> parse(std::vector<std::string> args) {
  // The pointers borrow from args, which lives until this function returns. No null pointer ends
  // the list, so the parser has to go by argc.
  std::vector<const char*> argv = {"framewell"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(FramewellCommandLine, AcceptsExactlyTheTwoModesWithTheirCounts) {
  const std::string p = path_arg("/v/a.mp4");
  auto info = parse({"info", p});
  ASSERT_TRUE(info);
  EXPECT_EQ(std::get<InfoRun>(*info).path, "/v/a.mp4");

  auto frame = parse({"frame", p, "0.5xyz", "768"});
  ASSERT_TRUE(frame);
  EXPECT_EQ(std::get<FrameRun>(*frame).path, "/v/a.mp4");
  EXPECT_EQ(std::get<FrameRun>(*frame).fraction, 0.5);
  EXPECT_EQ(std::get<FrameRun>(*frame).edge, 768u);

  // The mode word must match exactly, case and trailing space included. The row with info and four
  // arguments shows that a count valid for frame does not help info.
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"info"},
      {"frame", p, "0.5", "768", "extra"},
      {"info", p, "0.5"},
      {"info", p, "0.5", "768"},
      {"frame", p, "0.5"},
      {"frame", p},
      {"Info", p},
      {"FRAME", p, "0.5", "768"},
      {"info ", p},
      {"info", "not base64!"},
  };
  for (const auto& args : refused) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_FALSE(parse(args)) << shown;
  }
}

TEST(FramewellCommandLine, PathArgumentIsStrictBase64OfAPathBlob) {
  EXPECT_EQ(decode_path_argument(path_arg("/tmp/ä b.mp4")), "/tmp/ä b.mp4");
  // A byte that is not UTF-8 travels as a lone surrogate and comes back.
  EXPECT_EQ(decode_path_argument(path_arg("/tmp/\xff\xfe x.mkv")), "/tmp/\xff\xfe x.mkv");

  EXPECT_FALSE(decode_path_argument(base64_encode("abc")));                         // 3 bytes
  EXPECT_FALSE(decode_path_argument(""));                                           // nothing
  // The explicit length keeps the bytes after the first NUL in the string.
  EXPECT_FALSE(decode_path_argument(base64_encode(std::string("a\0b\0\0\0", 6))));  // U+0000
  EXPECT_FALSE(decode_path_argument(path_arg("/a").substr(1)));                     // not padded
  EXPECT_FALSE(decode_path_argument(path_arg("/a") + "\n"));                        // line break
}

TEST(FramewellCommandLine, FractionFollowsStrtodWithinZeroToOne) {
  const std::vector<std::pair<const char*, std::optional<double>>> cases = {
      {"0", 0.0},   {"1", 1.0},        {"0.5xyz", 0.5}, {" +0.25", 0.25}, {"1e-1", 0.1},
      {"-0", -0.0}, {"1.0000001", {}}, {"-0.1", {}},    {"abc", {}},      {"", {}},
      {"nan", {}},  {"inf", {}},       {"1e-400", {}},  // out of range for strtod
  };
  // The comparison is exact, so "1e-1" must give the same double as the literal 0.1. Since -0.0
  // equals 0.0, the "-0" row does not pin the sign.
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_fraction(text), want) << text;
}

TEST(FramewellCommandLine, EdgeIsA32BitStrtoulWithin16To1024) {
  const std::vector<std::pair<const char*, std::optional<uint32_t>>> cases = {
      {"16", 16u},
      {"1024", 1024u},
      {"768px", 768u},
      {" +64", 64u},
      {"0768", 768u},
      {"15", {}},
      {"1025", {}},
      {"-1", {}},
      {"abc", {}},
      {"", {}},
      {"-", {}},
      {"4294968064", {}},    // 2^32 + 768: beyond 32 bits
      {"-4294967280", 16u},  // wraps to 16, as a 32-bit strtoul does
  };
  // Base ten matters for "0768": read as octal it would stop at the 8 and give 62, which is also
  // in range. A minus sign wraps before the range check, so "-1" becomes 4294967295 and is
  // refused.
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_edge(text), want) << text;
}

}  // namespace
}  // namespace corvale::framewell
