// The export writers byte for byte, their time forms and escapes, and the
// grouping and timing of cues per track.
#include "studio/export_formats.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvale::studio {
namespace {

// The source comes first and the translation second, the reverse of the order in which the
// bilingual writers put them out. Every cue gets the same span id.
ExportCue cue(std::string source, std::string text, int64_t start, int64_t end) {
  return ExportCue{std::move(source), std::move(text), 1, start, end};
}

StudioLine line(int64_t span, int64_t media, std::string track, int64_t start, int64_t end,
                std::optional<std::string> machine = "m",
                std::optional<std::string> edit = std::nullopt) {
  StudioLine l;
  l.span_id = span;
  l.media_id = media;
  l.track = std::move(track);
  l.start_ms = start;
  l.end_ms = end;
  // The source is derived from the span id, so a cue's source tells which line it came from: span
  // 2 gives "s2".
  l.source = "s" + std::to_string(span);
  l.machine = std::move(machine);
  l.edit = std::move(edit);
  return l;
}

// This is the complete ASS output for the title "T" without cues; the tests append the expected
// events to it.
constexpr const char* kAssHeader =
    "[Script Info]\n"
    "Title: T\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 1920\n"
    "PlayResY: 1080\n"
    "WrapStyle: 0\n"
    "ScaledBorderAndShadow: yes\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
    "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Noto Sans CJK JP,64,&H00FFFFFF,&H000000FF,&H00000000,&H64000000,0,0,0,0,100,"
    "100,0,0,1,3,1,2,80,80,60,1\n"
    "Style: Source,Noto Sans CJK JP,44,&H00C8C8C8,&H000000FF,&H00000000,&H64000000,0,0,0,0,100,"
    "100,0,0,1,2,1,2,80,80,140,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// 3'723'456 ms is 1 h 2 min 3 s 456 ms. ASS and LRC cut to hundredths without rounding, so 456
// becomes 45 and 59'999 stays at 59.99. LRC has no hours, hence 62 minutes, and plain text leaves
// out the hour when it is zero. Negative times become zero.
TEST(ExportTimes, EachWriterForm) {
  struct Case {
    int64_t ms;
    const char *srt, *vtt, *ass, *lrc, *txt;
  };
  const std::vector<Case> cases = {
      {3'723'456, "01:02:03,456", "01:02:03.456", "1:02:03.45", "62:03.45", "1:02:03"},
      {59'999, "00:00:59,999", "00:00:59.999", "0:00:59.99", "00:59.99", "0:59"},
      {-5, "00:00:00,000", "00:00:00.000", "0:00:00.00", "00:00.00", "0:00"},
      // Hours and LRC minutes grow past two digits.
      {360'000'000, "100:00:00,000", "100:00:00.000", "100:00:00.00", "6000:00.00", "100:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(srt_time(c.ms), c.srt);
    EXPECT_EQ(vtt_time(c.ms), c.vtt);
    EXPECT_EQ(ass_time(c.ms), c.ass);
    EXPECT_EQ(lrc_time(c.ms), c.lrc);
    EXPECT_EQ(txt_time(c.ms), c.txt);
  }
}

TEST(ExportWriters, NoCuesOrOnlyBlankTexts) {
  // The second list has one cue whose text is a space, a line break and the ideographic space
  // U+3000, so trimming must know more than ASCII blanks. Its source "a" must not appear even in
  // bilingual output.
  for (const std::vector<ExportCue>& cues :
       {std::vector<ExportCue>{}, std::vector<ExportCue>{cue("a", " \n\xE3\x80\x80", 0, 10)}}) {
    EXPECT_EQ(studio_export_srt(cues, true), "");
    EXPECT_EQ(studio_export_vtt(cues, true), "WEBVTT\n\n");
    EXPECT_EQ(studio_export_ass(cues, "T", true), kAssHeader);
    EXPECT_EQ(studio_export_lrc(cues, "T"), "[ti:T]\n");
  }
}

TEST(ExportWriters, SubRip) {
  // A start of -20 is written as zero, a source equal to the text is not repeated, and an empty
  // source adds no line. The arrow inside a text is kept as it is in SubRip.
  const std::vector<ExportCue> cues = {
      cue("源", " Hello ", -20, 1500),
      cue("x", "", 1500, 1600),  // skipped, not numbered
      cue("same", "same", 3'723'456, 3'724'000),
      cue("", "a --> b", 4'000'000, 4'000'100),
  };
  EXPECT_EQ(studio_export_srt(cues, true),
            "1\n00:00:00,000 --> 00:00:01,500\nHello\n源\n\n"
            "2\n01:02:03,456 --> 01:02:04,000\nsame\n\n"
            "3\n01:06:40,000 --> 01:06:40,100\na --> b\n\n");
  // Without the bilingual choice the source line "源" disappears; numbering and times are
  // unchanged.
  EXPECT_EQ(studio_export_srt(cues, false),
            "1\n00:00:00,000 --> 00:00:01,500\nHello\n\n"
            "2\n01:02:03,456 --> 01:02:04,000\nsame\n\n"
            "3\n01:06:40,000 --> 01:06:40,100\na --> b\n\n");
}

// CRLF and a lone CR both count as line breaks, and a line of blanks counts as blank. Only the
// outer ends of a text are trimmed, so "src " keeps its space before the inner break.
TEST(ExportWriters, CueTextDropsBlankLinesInside) {
  // A blank line would end the cue in SubRip and WebVTT.
  EXPECT_EQ(studio_cue_text(cue(" src \n\n2 ", "a\n\nb\r\n \r\nc\rd", 0, 1), true),
            "a\nb\nc\nd\nsrc \n2");
  // The comparison with the source is made after trimming, so " a " and "a" are the same and
  // appear once.
  EXPECT_EQ(studio_cue_text(cue("a", " a ", 0, 1), true), "a");
  // The text imitates the start of a second cue. With its blank line gone, it stays inside cue 1.
  EXPECT_EQ(studio_export_srt({cue("", "a\n\n1\n00:00:00,000 --> 00:00:09,000\nb", 0, 5)}, false),
            "1\n00:00:00,000 --> 00:00:00,005\na\n1\n00:00:00,000 --> 00:00:09,000\nb\n\n");
}

// The arrow has to be replaced before ">" is escaped, or "-->" would already read "--&gt;" and no
// longer match. In "--->" the last three characters form the arrow, and the first dash remains.
// The source line is escaped too.
TEST(ExportWriters, WebVttReplacesTheArrowAndEscapesMarkup) {
  const std::vector<ExportCue> cues = {
      cue("<源>", "a --> b", 1000, 2000),
      cue("", "   ", 2000, 2100),
      cue("", "<3 & <b>x</b>--->", 3'723'456, 3'724'000),
  };
  EXPECT_EQ(studio_export_vtt(cues, true),
            "WEBVTT\n\n"
            "00:00:01.000 --> 00:00:02.000\na \xE2\x86\x92 b\n&lt;源&gt;\n\n"
            "01:02:03.456 --> 01:02:04.000\n&lt;3 &amp; &lt;b&gt;x&lt;/b&gt;-\xE2\x86\x92\n\n");
}

// Unlike SubRip, ASS writes the source even when it equals the text, because it is an event of its
// own. A cue without a translation writes neither event. Events keep the order of the cues, not
// that of their times.
TEST(ExportWriters, AssStylesEscapesAndSourceLines) {
  const std::vector<ExportCue> cues = {
      cue("same", "same", 3'723'456, 3'724'000),
      cue("{源}", "a{b}\r\nc", 0, 500),
      cue("only source", "", 600, 700),
  };
  // Braces would open an override block in ASS, so they become the fullwidth parentheses U+FF08
  // and U+FF09. The literal is split before "b" because a hex escape would otherwise take that
  // letter as another digit.
  const std::string events =
      "Dialogue: 0,1:02:03.45,1:02:04.00,Default,,0,0,0,,same\n"
      "Dialogue: 0,1:02:03.45,1:02:04.00,Source,,0,0,0,,same\n"
      "Dialogue: 0,0:00:00.00,0:00:00.50,Default,,0,0,0,,a\xEF\xBC\x88"
      "b\xEF\xBC\x89\\Nc\n"
      "Dialogue: 0,0:00:00.00,0:00:00.50,Source,,0,0,0,,\xEF\xBC\x88源\xEF\xBC\x89\n";
  EXPECT_EQ(studio_export_ass(cues, "T", true), kAssHeader + events);
  EXPECT_EQ(studio_export_ass(cues, "T", false),
            std::string(kAssHeader) +
                "Dialogue: 0,1:02:03.45,1:02:04.00,Default,,0,0,0,,same\n"
                "Dialogue: 0,0:00:00.00,0:00:00.50,Default,,0,0,0,,a\xEF\xBC\x88"
                "b\xEF\xBC\x89\\Nc\n");
  // CR and LF each turn into a space, giving two between A and B. A real line break would end the
  // Title line early.
  const std::string titled = studio_export_ass({}, "A\r\nB", false);
  EXPECT_NE(titled.find("Title: A  B\n"), std::string::npos);
}

// A "]" in the title would close the tag, so it becomes a space, as does the line break. The cue
// without a translation is skipped although it has a source.
TEST(ExportWriters, Lrc) {
  const std::vector<ExportCue> cues = {
      cue("源", " one\ntwo\rthree ", 3'723'456, 3'800'000),
      cue("源", "", 3'800'000, 3'900'000),
  };
  EXPECT_EQ(studio_export_lrc(cues, "A]B\nC"), "[ti:A B C]\n[62:03.45]one two\rthree\n");
}

// The indent is the width of the time plus two spaces: six after "0:59", nine after "1:02:03". A
// cue with a blank translation still keeps its source line here.
TEST(ExportWriters, PlainTextAlignsTheTextUnderTheSource) {
  const std::vector<ExportCue> cues = {
      cue(" 源 ", "a\nb", 59'999, 61'000),
      cue("無", "  ", 61'000, 62'000),
      cue("長", "long", 3'723'456, 3'724'000),
  };
  EXPECT_EQ(studio_export_txt(cues),
            "0:59  源\n"
            "      a / b\n"
            "1:01  無\n"
            "1:02:03  長\n"
            "         long\n");
}

// Tabs become spaces because they separate the cells. A backslash is doubled, so a typed "\n"
// stays distinct from an escaped line break. A missing machine text and an empty edit both leave
// an empty cell.
TEST(ExportWriters, TsvTableAndEscapes) {
  StudioLine a = line(7, 1, "Tr\tack", 3'723'456, 3'724'000, std::nullopt);
  a.source = "a\\b\r\nc\nd\re";
  StudioLine b = line(8, 1, "T", 0, 10, "machine", "");
  b.note = "n";
  EXPECT_EQ(write_studio_tsv({a, b}),
            "id\ttrack\tstart\tend\tsource\tmachine\ttranslation\tnote\n"
            "7\tTr ack\t01:02:03.456\t01:02:04.000\ta\\\\b\\nc\\nd\re\t\t\t\n"
            "8\tT\t00:00:00.000\t00:00:00.010\ts8\tmachine\t\tn\n");
  EXPECT_EQ(tsv_escape("x\ty\\z\r\nw\rv"), "x y\\\\z\\nw\rv");
}

// An edit that is present wins even when empty, so clearing a translation does not bring the
// machine text back.
TEST(ExportCues, LineTextPrefersTheEdit) {
  EXPECT_EQ(export_line_text(line(1, 1, "t", 0, 1, "m", "")), "");
  EXPECT_EQ(export_line_text(line(1, 1, "t", 0, 1, "m", "e")), "e");
  EXPECT_EQ(export_line_text(line(1, 1, "t", 0, 1, "m")), "m");
  EXPECT_EQ(export_line_text(line(1, 1, "t", 0, 1, "")), "");
  EXPECT_EQ(export_line_text(line(1, 1, "t", 0, 1, std::nullopt)), "");
}

TEST(ExportCues, GroupsFollowTheMediaItem) {
  const std::vector<StudioLine> lines = {
      line(1, 10, "Same", 0, 1000),
      line(2, 10, "Other", 2000, 3000),
      line(3, 11, "Same", 0, 1000),
      line(4, 10, "Same", 5000, 6000),
  };
  for (const auto& language : {std::optional<std::string>(), std::optional<std::string>("en")}) {
    const std::vector<TrackCues> tracks = track_export_cues(lines, language);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].track, "Same");  // the title of the line that opens it
    EXPECT_EQ(tracks[0].media_id, 10);
    EXPECT_EQ(tracks[0].cues.size(), 2u);
    EXPECT_EQ(tracks[1].media_id, 11);
    EXPECT_EQ(tracks[2].media_id, 10);
  }
}

// A short cue is stretched to 833 ms and a long one is cut at 7000 ms. An end near the next line
// of the track goes 83 ms before its start: 2100 gives 2017, and 300 gives 217. If the next line
// leaves no room, the cue lasts 1 ms, as in 500 to 501.
TEST(ExportCues, EndsWithoutALanguage) {
  struct Case {
    const char* what;
    std::vector<StudioLine> lines;
    int64_t end;  // of the first cue
  };
  const std::vector<Case> cases = {
      {"last line of 100 ms", {line(1, 1, "t", 1000, 1100)}, 1833},
      {"100 ms before the next", {line(1, 1, "t", 0, 2000), line(2, 1, "t", 2100, 3000)}, 2017},
      {"9 s", {line(1, 1, "t", 0, 9000)}, 7000},
      {"next starts at once", {line(1, 1, "t", 500, 600), line(2, 1, "t", 500, 700)}, 501},
      {"next starts before", {line(1, 1, "t", 500, 600), line(2, 1, "t", 100, 700)}, 501},
      {"next is close", {line(1, 1, "t", 0, 100), line(2, 1, "t", 300, 700)}, 217},
      {"next of another track", {line(1, 1, "t", 0, 100), line(2, 2, "t", 300, 700)}, 833},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TrackCues> tracks = track_export_cues(c.lines, std::nullopt);
    ASSERT_FALSE(tracks.empty());
    // When the first and last line share a media id, all lines are in the first group; otherwise
    // it holds just the first line.
    ASSERT_EQ(tracks[0].cues.size(),
              c.lines[0].media_id == c.lines.back().media_id ? c.lines.size() : 1u);
    const ExportCue& first = tracks[0].cues[0];
    EXPECT_EQ(first.end_ms, c.end);
    EXPECT_EQ(first.span_id, 1);
    EXPECT_EQ(first.source, "s1");
    EXPECT_EQ(first.text, "m");
  }
}

TEST(ExportCues, WithALanguageEveryCueStaysBeforeTheNextLine) {
  const std::string long_text(300, 'w');
  const std::vector<StudioLine> lines = {
      line(1, 1, "t", 0, 9000, long_text + " " + long_text),
      line(2, 1, "t", 4000, 5000, std::nullopt, "edit"),
      line(3, 1, "t", 4000, 4100),
  };
  const std::vector<TrackCues> tracks = track_export_cues(lines, std::string("en"));
  ASSERT_EQ(tracks.size(), 1u);
  ASSERT_GE(tracks[0].cues.size(), 3u);
  for (const ExportCue& c : tracks[0].cues) {
    EXPECT_GT(c.end_ms, c.start_ms);
    if (c.span_id == 1) {
      EXPECT_LE(c.end_ms, std::max<int64_t>(4000, c.start_ms + 1));
    }
  }
  const ExportCue& second = tracks[0].cues[tracks[0].cues.size() - 2];
  EXPECT_EQ(second.span_id, 2);
  EXPECT_EQ(second.text, "edit");
  EXPECT_EQ(second.source, "s2");
  EXPECT_EQ(second.end_ms, second.start_ms + 1);  // the next line starts with it
}

}  // namespace
}  // namespace corvale::studio
