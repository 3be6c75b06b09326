// Parsing subtitle texts into cues: SubRip and WebVTT (one parser for both)
// and LRC, with the time and markup rules they share, and the language tags
// of translation files. Every cue made here has `confidence_bp` 10000 and
// lasts at least 300 ms. Pure functions; only an LRC text over one of the
// limits below is refused (SubtitleError), any other text gives its cues.
//
//   auto cues = parse_subtitle_text(text, "srt");   // sorted, no blank texts
//   auto read = read_subtitle_text(text, "lrc");    // or why the text was refused
//   auto code = normalize_lang_code("zh-tw");       // "zh-hant"
//
// LRC limits. Several time tags before one line's text make one cue each
// with that text, so a short file could ask for a huge number of copies.
// The reader keeps each line's text once while it reads and refuses
//   - a line with more than kMaxLrcTagsPerLine time tags before its text,
//   - a file of more than kMaxLrcCues cues,
//   - cues whose texts together exceed kMaxLrcCueTextBytes (the returned
//     cues each hold their own text, so this bounds their memory).
// Real files stay far below each: a song repeats a line a handful of times,
// and a day of one line a second is 86,400 cues.
//
// White space means the Unicode White_Space characters throughout.
#pragma once  // Map: docs/architecture.md#audio

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/transcript_segment.h"

namespace corvale::audio {

using Cue = records::TranscriptSegment;

inline constexpr size_t kMaxLrcTagsPerLine = 1000;
inline constexpr size_t kMaxLrcCues = 200000;
inline constexpr size_t kMaxLrcCueTextBytes = size_t{64} << 20;

// A subtitle text refused for its size; the message says which limit, for
// example "LRC line 3 has more than 1000 time tags".
struct SubtitleError {
  std::string message;
  friend bool operator==(const SubtitleError&, const SubtitleError&) = default;
};

// The text with CR LF and lone CR as LF and leading U+FEFF removed, parsed
// by the extension (without its dot, any letter case): "srt" and "vtt"
// SubRip/WebVTT, "lrc" LRC, anything else nothing. Cues whose text is blank
// are dropped; the rest are stably sorted by (start, end). Bytes that are not
// UTF-8 become U+FFFD. Refused only for an LRC text over the limits.
Result<std::vector<Cue>, SubtitleError> read_subtitle_text(std::string_view text,
                                                           std::string_view extension);

// read_subtitle_text's cues; none for a refused text.
std::vector<Cue> parse_subtitle_text(std::string_view text, std::string_view extension);

// Whether parse_subtitle_text has a parser for the extension (any case).
bool is_subtitle_extension(std::string_view extension);

// Blocks separated by blank lines (LF LF); "WEBVTT", "NOTE" and "STYLE"
// blocks skipped; the first line holding "-->" times the cue (start before
// it, end the first word after it); the following lines joined with single
// spaces through strip_cue_markup. Cues in file order.
std::vector<Cue> parse_srt_vtt_cues(std::string_view text);

// Time tags at the start of each line ([mm:ss.xx], several allowed; other
// tags dropped); one entry per time; entries stably sorted by time; each
// ends 50 ms before the next entry or lasts 4,000 ms when last. Refused over
// the LRC limits (tags are counted whether or not they hold a time).
Result<std::vector<Cue>, SubtitleError> parse_lrc_cues(std::string_view text);

// "[[h:]m:]s[{,|.}fff]": up to three clock fields (fields unbounded, digits
// with an optional '+'), the first three characters of the fraction as
// milliseconds. Absent when malformed, when the value overflows, or when it
// is 24 hours or more (no subtitle runs that long, and a huge time would
// make the grouping walk through billions of empty windows).
std::optional<uint64_t> parse_cue_time(std::string_view text);

// Without "<...>" tags (an unclosed '<' removes the rest), words joined by
// single spaces.
std::string strip_cue_markup(std::string_view text);

// "ko", "en", "zh" or "zh-hant" for the known tags (case-sensitive).
std::optional<std::string> normalize_lang_code(std::string_view tag);

}  // namespace corvale::audio
