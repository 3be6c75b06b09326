// The transcript exports: cue timing shifted by the user's offset, the
// SubRip, WebVTT and plain-text writers, and a safe file name. Pure
// functions building text in memory (UTF-8, line feeds, no byte-order mark);
// writing the file is the caller's business.
//
//   auto cues = build_export_cues(spans, offset_ms);        // srt and vtt
//   std::string srt = write_srt(cues_only(cues));
//   std::string name = safe_file_name(title, "srt");
#pragma once  // Map: docs/architecture.md#transcript

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvale::transcript {

// A span to export or an exported cue: the line's text (line feeds allowed),
// its translations as (language tag, text) in the caller's order, and its
// time in milliseconds from the start of the media.
struct ExportCue {
  std::string text;
  std::vector<std::pair<std::string, std::string>> translations;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  friend bool operator==(const ExportCue&, const ExportCue&) = default;
};

// One cue per span, same order: each span's end closed up to its
// neighbour and held for the shortest display, within 42..7000 ms, then
// shifted (start at least 0, end at least one millisecond after it).
std::vector<ExportCue> normalize_cue_times(const std::vector<ExportCue>& spans, int64_t offset_ms);

// The display cues of every span (build_transcript_cues), shifted as above,
// each with the index of its span. A translation whose text is empty for a
// cue is left out of that cue.
std::vector<std::pair<size_t, ExportCue>> build_export_cues(const std::vector<ExportCue>& spans,
                                                            int64_t offset_ms);

std::string write_srt(const std::vector<ExportCue>& cues);
std::string write_webvtt(const std::vector<ExportCue>& cues);
std::string write_text_transcript(const std::vector<ExportCue>& cues);

// 01:02:03,004 (hours not wrapped, at least two digits); negative times are 0.
std::string srt_timestamp(int64_t ms);
// 01:02:03.004
std::string vtt_timestamp(int64_t ms);
// 1:05 below an hour, 1:02:03 from an hour on (of the start only).
std::string text_timestamp(int64_t ms);

// `stem` made safe as a file name (no control characters, quotes or
// * / : < > ? \ |; white space collapsed; a short trailing extension cut;
// at most 120 characters; "transcript" when nothing is left), then "." and
// `extension` unchanged.
std::string safe_file_name(std::string_view stem, std::string_view extension);

}  // namespace corvale::transcript
