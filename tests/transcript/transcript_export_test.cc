// The transcript exports: cue timing, the three writers byte for byte
// against golden files, time texts and safe file names.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "transcript/transcript_export.h"

namespace corvale::transcript {
namespace {

std::string golden(const std::string& name) {
  std::ifstream in(std::string(CORVALE_SOURCE_DIR) + "/tests/transcript/golden/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ExportCue cue(int64_t start, int64_t end, std::string text,
              std::vector<std::pair<std::string, std::string>> translations = {}) {
  return ExportCue{std::move(text), std::move(translations), start, end};
}

std::vector<ExportCue> cues_of(const std::vector<std::pair<size_t, ExportCue>>& indexed) {
  std::vector<ExportCue> out;
  for (const auto& [i, c] : indexed) out.push_back(c);
  return out;
}

std::string times(const std::vector<ExportCue>& cues) {
  std::string out;
  for (const ExportCue& c : cues)
    out += std::to_string(c.start_ms) + ".." + std::to_string(c.end_ms) + " ";
  return out;
}

TEST(ExportTimes, NormalizeClosesGapsHoldsTheShortestDisplayAndShifts) {
  const std::vector<ExportCue> spans = {cue(1000, 1200, "a", {{"en", "A"}}), cue(1500, 1700, "b")};
  EXPECT_EQ(times(normalize_cue_times(spans, 0)), "1000..1417 1500..2333 ");
  EXPECT_EQ(times(normalize_cue_times(spans, -2000)), "0..1 0..333 ");
  EXPECT_EQ(times(normalize_cue_times(spans, 30000)), "31000..31417 31500..32333 ");
  EXPECT_EQ(normalize_cue_times(spans, 0)[0].translations, spans[0].translations);
  EXPECT_EQ(times(normalize_cue_times({cue(0, 20000, "long"), cue(30000, 30000, "x")}, 0)),
            "0..7000 30000..30833 ");
  // The next line starting first: the end falls before the start and is
  // raised to the shortest cue.
  EXPECT_EQ(times(normalize_cue_times({cue(1000, 2000, "a"), cue(1050, 1100, "b")}, 0)),
            "1000..1042 1050..1883 ");
  EXPECT_TRUE(normalize_cue_times({}, 0).empty());
  EXPECT_TRUE(build_export_cues({}, 0).empty());
}

TEST(ExportTimes, TimeTexts) {
  struct Case {
    int64_t ms;
    const char* srt;
    const char* vtt;
    const char* text;
  };
  const Case cases[] = {
      {3'723'004, "01:02:03,004", "01:02:03.004", "1:02:03"},
      {360'000'000, "100:00:00,000", "100:00:00.000", "100:00:00"},
      {3'599'999, "00:59:59,999", "00:59:59.999", "59:59"},
      {3'600'000, "01:00:00,000", "01:00:00.000", "1:00:00"},
      {65'000, "00:01:05,000", "00:01:05.000", "1:05"},
      {-5, "00:00:00,000", "00:00:00.000", "0:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(srt_timestamp(c.ms), c.srt);
    EXPECT_EQ(vtt_timestamp(c.ms), c.vtt);
    EXPECT_EQ(text_timestamp(c.ms), c.text);
  }
}

TEST(ExportWriters, TheWorkedExample) {
  const std::vector<ExportCue> cues = {cue(1000, 2500, "こんにちは", {{"ko", "안녕하세요"}})};
  EXPECT_EQ(write_srt(cues), golden("worked_example.srt"));
  EXPECT_EQ(write_webvtt(cues), golden("worked_example.vtt"));
  EXPECT_EQ(write_text_transcript(cues), golden("worked_example.txt"));
  // The same through the cue builders.
  const std::vector<ExportCue> spans = cues;
  EXPECT_EQ(write_srt(cues_of(build_export_cues(spans, 0))), golden("worked_example.srt"));
  EXPECT_EQ(write_text_transcript(normalize_cue_times(spans, 0)), golden("worked_example.txt"));
}

TEST(ExportWriters, EdgeCases) {
  const std::vector<ExportCue> cues = {
      cue(0, 1000, "a --> b", {{"en", " "}, {"ko", " 번역 "}}),
      cue(1000, 2000, ""),
      cue(3'723'004, 3'724'000, " line one\nline two ", {{"en", "Hello"}}),
      cue(360'000'000, 360'000'500, "x"),
      cue(3'599'999, 3'600'500, "y", {{"en", "under"}}),
      cue(3'600'000, 3'601'000, "z", {{"en", "under"}}),
  };
  EXPECT_EQ(write_srt(cues), golden("edges.srt"));
  EXPECT_EQ(write_webvtt(cues), golden("edges.vtt"));
  EXPECT_EQ(write_text_transcript(cues), golden("edges.txt"));
  EXPECT_EQ(write_srt({}), "");
  EXPECT_EQ(write_webvtt({}), "WEBVTT\n\n");
  EXPECT_EQ(write_text_transcript({}), "");
}

TEST(ExportCues, ALongSpanIsOneWrappedCueOfSevenSeconds) {
  const std::string text =
      "今日は朝からずっと雨が降っていたので家の中で本を読んでいましたが午後には晴れました";
  const std::vector<ExportCue> spans = {cue(0, 20000, text)};
  const auto cues = cues_of(build_export_cues(spans, 0));
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(write_srt(cues),
            "1\n00:00:00,000 --> 00:00:07,000\n"
            "今日は朝からずっと雨が\n降っていたので家の中で本を\n読んでいましたが午後には\n晴れまし"
            "た\n\n");
  EXPECT_EQ(write_webvtt(cues).substr(0, 38), "WEBVTT\n\n00:00:00.000 --> 00:00:07.000\n");
  EXPECT_EQ(write_text_transcript(normalize_cue_times(spans, 0)), "0:00  " + text + "\n");
  // Shifted below zero, the cue starts at the beginning.
  EXPECT_EQ(write_srt(cues_of(build_export_cues(spans, -1000))).substr(0, 32),
            "1\n00:00:00,000 --> 00:00:06,000\n");
}

TEST(ExportCues, AnEmptyTranslationIsLeftOutOfThatCueOnly) {
  const std::string english =
      "The rain kept falling all morning long, so we stayed inside and read our books. "
      "In the afternoon the clouds finally broke and the sun came out over the hills. "
      "We walked down to the river and watched the boats go slowly by under the bridge. "
      "By evening everyone was tired, happy and ready for a warm dinner at home.";
  // The English translation drives four chunks; the empty Korean one is left
  // out of each cue, while the line and the Chinese text, which have no
  // breaks of their own, are repeated whole.
  const std::vector<ExportCue> spans = {
      cue(0, 1000, "OK", {{"en", english}, {"ko", ""}, {"zh", "好"}})};
  const auto indexed = build_export_cues(spans, 0);
  ASSERT_EQ(indexed.size(), 4u);
  for (const auto& [i, c] : indexed) {
    EXPECT_EQ(i, 0u);
    ASSERT_EQ(c.translations.size(), 2u);
    EXPECT_EQ(c.translations[0].first, "en");
    EXPECT_EQ(c.translations[1], (std::pair<std::string, std::string>{"zh", "好"}));
  }
}

TEST(SafeFileName, Steps) {
  struct Case {
    std::string stem, extension, expected;
  };
  const Case cases[] = {
      {"Track 01: Intro?.mp3", "srt", "Track 01 Intro.srt"},
      {"Chapter 1. The Beginning", "srt", "Chapter 1. The Beginning.srt"},
      {"a.b.flac", "txt", "a.b.txt"},
      {".mp3", "vtt", "transcript.vtt"},
      {"???", "srt", "transcript.srt"},
      {"", "srt", "transcript.srt"},
      {"a/b\\c|d\"e*f<g>h", "txt", "a b c d e f g h.txt"},
      {"tab\there\x01now\xC2\x85", "srt", "tab here now.srt"},
      {"name.toolong", "srt", "name.toolong.srt"},
      {"name .m4a ", "srt", "name.srt"},
      {"日本語のタイトル.wav", "srt", "日本語のタイトル.srt"},
      {"x.ｍｐ３", "srt", "x.ｍｐ３.srt"},
      {std::string(130, 'a'), "srt", std::string(120, 'a') + ".srt"},
      {std::string(119, 'a') + " b", "srt", std::string(119, 'a') + " .srt"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_file_name(c.stem, c.extension), c.expected) << c.stem;
}

}  // namespace
}  // namespace corvale::transcript
