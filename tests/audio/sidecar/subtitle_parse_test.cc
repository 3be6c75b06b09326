#include "audio/sidecar/subtitle_parse.h"

#include <gtest/gtest.h>

namespace corvale::audio {
namespace {

Cue cue(uint64_t start, uint64_t end, std::string text) {
  return Cue{start, end, std::move(text), 10000};
}

TEST(ParseCueTime, Table) {
  struct Case {
    const char* text;
    std::optional<uint64_t> ms;
  };
  const Case cases[] = {
      {"00:01:02,500", 62500},
      {"01:02.5", 62500},
      {"62", 62000},
      {"1.05", 1050},
      {" 1:02.1234 ", 62123},
      {"+1:+2", 62000},
      {"0:0:0.", 0},
      {"90:00", 5400000},  // minutes have no upper limit
      {"23:59:59.999", 86399999},
      {"1:2:3:4", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"1::2", std::nullopt},
      {"1:x", std::nullopt},
      {"1.x", std::nullopt},
      {"1 00:00:01,000", std::nullopt},
      // A day or more, and values past 64 bits, are refused.
      {"24:00:00", std::nullopt},
      {"99999999:00:00,000", std::nullopt},
      {"184467440737095516160", std::nullopt},
      {"18446744073709551615", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_cue_time(c.text), c.ms) << c.text;
}

TEST(StripCueMarkup, Table) {
  EXPECT_EQ(strip_cue_markup("<i>a</i>  b"), "a b");
  EXPECT_EQ(strip_cue_markup("a <b unclosed and more"), "a");
  EXPECT_EQ(strip_cue_markup("  {\\an8}x\u3000y\t "), "{\\an8}x y");
  EXPECT_EQ(strip_cue_markup("<00:01.00>word <00:02.00>two"), "word two");
  EXPECT_EQ(strip_cue_markup("> a"), "> a");
  // Ill-formed bytes become U+FFFD before the words are joined; NEL and the
  // ideographic space are white space, a NUL is not.
  EXPECT_EQ(strip_cue_markup("a\xFF b\xC2\x85" "c\xE3\x80\x80\xE3\x80"), "a\xEF\xBF\xBD b c \xEF\xBF\xBD");
  EXPECT_EQ(strip_cue_markup(std::string_view("x\0y", 3)), std::string("x\0y", 3));
}

TEST(ParseSrtVtt, Blocks) {
  const std::string text =
      "WEBVTT\n00:00:00.000 --> 00:00:01.000\nlost with the header\n\n"
      "NOTE a comment\n\n"
      "1\n00:00:01,000 --> 00:00:02,000\n<i>a</i>  b\nsecond line\n\n"
      "cue-id\n00:00:03.000 --> 00:00:03.000 align:start\nequal\n\n"
      "00:00:04.000 --> 00:00:04.100\nshort\n"
      "00:00:05.000 --> 00:00:06.000\nglued\n\n"
      "1 00:00:07,000 --> 00:00:08,000\nsequence number in front\n\n"
      "00:00:09.000 --> 00:00:10.000\n<b></b>\n\n"
      "no timing line\n\n";
  EXPECT_EQ(parse_srt_vtt_cues(text),
            (std::vector<Cue>{
                cue(1000, 2000, "a b second line"),
                cue(3000, 3300, "equal"),
                cue(4000, 4300, "short 00:00:05.000 --> 00:00:06.000 glued"),
            }));
}

TEST(ParseSrtVtt, ACueOfManyLinesIsJoinedWhole) {
  std::string text = "1\n00:00:01,000 --> 00:00:02,000\n";
  std::string want;
  for (int i = 0; i < 10000; ++i) {
    text += "  w" + std::to_string(i) + " \n\t\n";
    want += (i ? " w" : "w") + std::to_string(i);
  }
  EXPECT_EQ(parse_srt_vtt_cues(text), (std::vector<Cue>{cue(1000, 2000, want)}));
}

TEST(ParseLrc, Entries) {
  const std::string text =
      "[ti:Title]\n[ar:Someone]\n"
      "[01:02:03]three fields\n"
      "[00:10.00][00:20.00] Chorus\n"
      "[00:30.00]first\n[00:30.00]same time\n"
      "[00:40.00]\n"
      "[00:50.00]<00:50.10>word <00:51.00>timed\n"
      "text [00:55.00] not a tag\n";
  EXPECT_EQ(parse_lrc_cues(text).value(), (std::vector<Cue>{
                                      cue(10000, 19950, "Chorus"),
                                      cue(20000, 29950, "Chorus"),
                                      cue(30000, 30300, "first"),
                                      cue(30000, 49950, "same time"),
                                      cue(50000, 3722950, "word timed"),
                                      cue(3723000, 3727000, "three fields"),
                                  }));
  EXPECT_TRUE(parse_lrc_cues("[ti:a]\n[ar:b]\n[offset:+100]\n").value().empty());
  EXPECT_EQ(parse_lrc_cues("[00:01.00][unclosed text").value(),
            (std::vector<Cue>{cue(1000, 5000, "[unclosed text")}));
}

// A line with several time tags gives one cue per tag, each with the line's
// text, up to the limits; past them the whole text is refused.
TEST(ParseLrc, Limits) {
  auto tags = [](size_t n, const char* tag) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += tag;
    return out;
  };
  std::string many;
  for (size_t i = 0; i < kMaxLrcTagsPerLine; ++i) many += "[" + std::to_string(i) + "]";
  auto read = parse_lrc_cues("[ti:t]\n" + many + "Chorus\n");
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->size(), kMaxLrcTagsPerLine);
  for (size_t i = 0; i < read->size(); ++i) {
    EXPECT_EQ((*read)[i].start_ms, i * 1000);
    EXPECT_EQ((*read)[i].text, "Chorus");
  }

  std::string lines;
  for (size_t i = 0; i < kMaxLrcCues; ++i) lines += "[1]a\n";
  EXPECT_EQ(parse_lrc_cues(lines).value().size(), kMaxLrcCues);

  struct Case {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"too many tags", "[ti:t]\n" + tags(kMaxLrcTagsPerLine + 1, "[0]") + "x\n",
       "LRC line 2 has more than 1000 time tags"},
      {"tags without a time count too", tags(kMaxLrcTagsPerLine + 1, "[x]") + "x",
       "LRC line 1 has more than 1000 time tags"},
      {"too many cues", lines + "[2]b\n", "LRC file has more than 200000 cues"},
      {"too much text", tags(kMaxLrcTagsPerLine, "[0]") + std::string(70000, 'x'),
       "LRC cues hold more than 64 MiB of text"},
  };
  for (const Case& c : cases) {
    auto refused = read_subtitle_text(c.text, "lrc");
    ASSERT_FALSE(refused.ok()) << c.name;
    EXPECT_EQ(refused.error().message, c.error) << c.name;
    EXPECT_TRUE(parse_subtitle_text(c.text, "lrc").empty()) << c.name;
  }
}

TEST(ParseSubtitleText, NormalisesAndChoosesByExtension) {
  const std::string text =
      "\xEF\xBB\xBF"
      "1\r\n00:00:02,000 --> 00:00:03,000\r\ncaf\xE9 \xFF\r\n\r\n"
      "2\r00:00:01,000 --> 00:00:04,000\r\nearlier\r\n";
  const std::vector<Cue> expected = {cue(1000, 4000, "earlier"),
                                     cue(2000, 3000, "caf\uFFFD \uFFFD")};
  EXPECT_EQ(parse_subtitle_text(text, "SRT"), expected);
  EXPECT_EQ(parse_subtitle_text(text, "vtt"), expected);
  EXPECT_TRUE(parse_subtitle_text(text, "ass").empty());
  EXPECT_TRUE(parse_subtitle_text(text, "").empty());
  // Stable: equal (start, end) keep their file order.
  EXPECT_EQ(parse_subtitle_text("[00:01.00]b\n[00:01.00]a\n[00:01.00]c\n", "LRC").size(), 3u);
}

TEST(NormalizeLangCode, Table) {
  struct Case {
    const char* tag;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {"ko", "ko"},
      {"kr", "ko"},
      {"kor", "ko"},
      {"en", "en"},
      {"eng", "en"},
      {"zh", "zh"},
      {"chs", "zh"},
      {"zh-cn", "zh"},
      {"zh-sg", "zh"},
      {"zh-hans", "zh"},
      {"cht", "zh-hant"},
      {"zh-tw", "zh-hant"},
      {"zh-hk", "zh-hant"},
      {"zh-hant", "zh-hant"},
      {"zh-TW", std::nullopt},
      {"ja", std::nullopt},
      {"en.forced", std::nullopt},
      {"", std::nullopt},
      {"KO", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_lang_code(c.tag), c.code) << c.tag;
}

}  // namespace
}  // namespace corvale::audio
