// A subtitle text prepared for wrapping and cutting: its cleaned characters,
// their widths in half-width units, and every line-break opportunity with a
// rank (0 sentence end .. 5 last resort), for Japanese, Korean, Chinese and
// Latin-script languages.
//
//   PreparedText p = prepare_cue_text(line, language_profile("ja"));
//   std::string shown = layout_lines(p, 0, p.size(), false);   // cue_layout.h
//
// A PreparedText is built once and only read afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::transcript {

// The layout parameters of one display language.
struct LanguageProfile {
  std::optional<uint32_t> cps;  // reading speed, characters per second
  uint32_t max_line_width = 0;  // half-width units
  bool spaced = false;          // words are separated by spaces
  bool latin = false;           // every character 2 units; English word rules
  friend bool operator==(const LanguageProfile&, const LanguageProfile&) = default;
};

// By the tag's part before its first "-", compared case-sensitively: "ko",
// "zh", "ja", "en", and a default row for anything else.
LanguageProfile language_profile(std::string_view tag);

// One line-break opportunity: the line before it ends just before `pos`;
// `skip` characters (1 at a space, which is dropped) are consumed.
struct BreakPoint {
  size_t pos = 0;
  uint8_t skip = 0;
  uint8_t rank = 0;
  friend bool operator==(const BreakPoint&, const BreakPoint&) = default;
};

struct PreparedText {
  std::u32string chars;
  std::vector<uint64_t> widths;            // prefix sums, size() + 1 entries
  std::vector<BreakPoint> breaks;          // increasing pos, each in 1..size() - 1
  std::optional<std::string> kept_layout;  // the author's own two lines, when they fit
  LanguageProfile profile;

  size_t size() const { return chars.size(); }
  uint64_t width(size_t a, size_t b) const { return widths[b] - widths[a]; }
  uint64_t total_width() const { return widths.back(); }
};

PreparedText prepare_cue_text(std::string_view text, const LanguageProfile& profile);

// The text's lines (split at line feeds), each with its words joined by one
// space; empty lines left out.
std::vector<std::u32string> join_cue_lines(std::string_view text);

enum class TrailingBreak { None, SentenceEnd, ClauseBreak, Closer };

// What ends the text just before `end`, looking back over closing brackets
// and quotes.
TrailingBreak trailing_break_class(std::u32string_view chars, size_t end);

enum class WordDirection { Backward, Forward };

// The word touching `position` (backward: the characters before it; forward:
// from it on), up to a space: its ASCII letters and digits, apostrophes and
// other letters and numbers above U+00A9, lower-cased.
std::u32string adjacent_word(std::u32string_view chars, size_t position, WordDirection direction);

}  // namespace corvale::transcript
