// Parsing subtitle texts into cues: SubRip and WebVTT (one parser for both)
// and LRC, with the time and markup rules they share, and the language tags
// of translation files. Every cue made here has `confidence_bp` 10000 and
// lasts at least 300 ms. Pure functions; none fails.
//
//   auto cues = parse_subtitle_text(text, "srt");   // sorted, no blank texts
//   auto code = normalize_lang_code("zh-tw");       // "zh-hant"
//
// White space means the Unicode White_Space characters throughout.
#pragma once  // Map: docs/architecture.md#audio

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/transcript_segment.h"

namespace corvale::audio {

using Cue = records::TranscriptSegment;

// The text with CR LF and lone CR as LF and leading U+FEFF removed, parsed
// by the extension (without its dot, any letter case): "srt" and "vtt"
// SubRip/WebVTT, "lrc" LRC, anything else nothing. Cues whose text is blank
// are dropped; the rest are stably sorted by (start, end). Bytes that are not
// UTF-8 become U+FFFD.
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
// ends 50 ms before the next entry or lasts 4,000 ms when last.
std::vector<Cue> parse_lrc_cues(std::string_view text);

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
