// The display cues of one transcript line with its translations: each text
// wrapped to fit the screen, shown long enough to be read, and cut into
// several consecutive cues when a translation is too long for one two-line
// cue. The translation that needs the most cuts drives them; the line and
// the other translations follow its cuts as closely as their own breaks
// allow.
//
//   auto cues = build_transcript_cues(1000, 2500, true, 4000, "こんにちは",
//                                     {{"en", "Hello"}, {"ko", "안녕하세요"}});
//
// Every cue lasts 42 to 7000 ms; cues of one line follow each other in time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transcript/cue_layout.h"

namespace corvale::transcript {

// Shortest display of a line, gap left before the next line, gaps closed
// below this, shortest and longest cue, shortest chunk of a split line.
inline constexpr int64_t kMinDisplayMs = 833;
inline constexpr int64_t kGapBeforeNextMs = 83;
inline constexpr int64_t kClosedGapMs = 500;
inline constexpr int64_t kMinCueMs = 42;
inline constexpr int64_t kMaxCueMs = 7000;
inline constexpr int64_t kMinChunkMs = 916;

// Cost of carrying a cut onto a break of each rank.
inline constexpr uint64_t kMappingCost[6] = {0, 30, 80, 100, 150, 250};

// (language tag, text).
using CueTranslations = std::vector<std::pair<std::string, std::string>>;

struct DisplayCue {
  std::string text;                       // display lines separated by line feeds; may be empty
  std::vector<std::string> translations;  // one per input translation; empty when none here
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  friend bool operator==(const DisplayCue&, const DisplayCue&) = default;
};

// "ja" for any kana, else "ko" for any Hangul syllable, else "ja" for any
// ideograph, else "en".
std::string guess_line_language(std::string_view text);

// Never empty. `next_start_ms` is read only when `has_next`.
std::vector<DisplayCue> build_transcript_cues(int64_t start_ms, int64_t end_ms, bool has_next,
                                              int64_t next_start_ms, std::string_view text,
                                              const CueTranslations& translations);

// One display text per chunk of the driving text, for `p`: the driver's own
// spans, or `p`'s breaks mapped onto the driver's cuts (by index when both
// have as many breaks, else by relative position), or, when that fails,
// `p` whole on every chunk.
std::vector<std::string> distribute_cue_text(const std::vector<BreakPoint>& splits,
                                             const std::vector<std::pair<size_t, size_t>>& spans,
                                             const PreparedText& driver, const PreparedText& p,
                                             bool is_driver, bool force_two_lines);

}  // namespace corvale::transcript
