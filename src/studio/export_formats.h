// The studio's export formats: a project's lines grouped per track and cut
// into cues, and the writers of SubRip, WebVTT, ASS, LRC, plain text and the
// TSV table, byte for byte. Pure functions building UTF-8 text with LF line
// breaks; naming and writing the files is export_names.h's business.
//
//   auto tracks = track_export_cues(lines, std::string("en"));
//   std::string srt = studio_export_srt(tracks[0].cues, /*bilingual=*/true);
//   std::string tsv = write_studio_tsv(lines);   // without byte order mark
//
// Every writer writes a negative time as 0 and never wraps hours (nor LRC
// minutes). Cues whose trimmed text is empty are skipped by SubRip, WebVTT,
// ASS and LRC; plain text and TSV write every line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "studio/lines.h"

namespace corvale::studio {

struct ExportCue {
  std::string source;  // the recognised (Japanese) text
  std::string text;    // the text to show: edit, else machine text
  int64_t span_id = 0;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  friend bool operator==(const ExportCue&, const ExportCue&) = default;
};

// The cues of one track, in line order.
struct TrackCues {
  std::string track;  // the track title of the line that opened the group
  int64_t media_id = 0;
  std::vector<ExportCue> cues;
  friend bool operator==(const TrackCues&, const TrackCues&) = default;
};

// The text a line shows: its edit when it has one (also an empty one), else
// its machine text, else "".
std::string export_line_text(const StudioLine& line);

// The lines (in line order) grouped into tracks: a new group wherever the
// media id changes, so two adjacent tracks of equal title stay apart. With
// a language each line is laid out into display cues for that language;
// without one each line is one cue, its end held for reading (at least
// 833 ms, 83 ms clear of a close next line, at most 7 s). No cue ends
// before start + 1 ms nor, when a next line exists, after the later of its
// start and start + 1 ms.
std::vector<TrackCues> track_export_cues(const std::vector<StudioLine>& lines,
                                         const std::optional<std::string>& language);

// The cue text of SubRip and WebVTT: the trimmed text, and under it the
// trimmed source when bilingual and the source is not empty and differs.
// Blank lines inside are dropped (a blank line would end the cue early)
// and CR LF or a lone CR become LF.
std::string studio_cue_text(const ExportCue& cue, bool bilingual);

std::string studio_export_srt(const std::vector<ExportCue>& cues, bool bilingual);
// "-->" in a text becomes "→", then &, < and > are escaped as entities.
std::string studio_export_vtt(const std::vector<ExportCue>& cues, bool bilingual);
// A Default line per cue and, when bilingual, a Source line under it.
std::string studio_export_ass(const std::vector<ExportCue>& cues, std::string_view title,
                              bool bilingual);
// Start times only; no source text.
std::string studio_export_lrc(const std::vector<ExportCue>& cues, std::string_view title);
// Each cue's source after its time, its text aligned under the source.
std::string studio_export_txt(const std::vector<ExportCue>& cues);

// The header and one row per line: id, track, start, end, source, machine,
// translation (the edit only), note; TAB-separated, LF-ended.
std::string write_studio_tsv(const std::vector<StudioLine>& lines);
// "\" -> "\\", TAB -> space, CR LF and LF -> "\n"; a lone CR stays.
std::string tsv_escape(std::string_view text);

// 01:02:03,456
std::string srt_time(int64_t ms);
// 01:02:03.456 (WebVTT and TSV)
std::string vtt_time(int64_t ms);
// 1:02:03.45
std::string ass_time(int64_t ms);
// 62:03.45 (without the brackets)
std::string lrc_time(int64_t ms);
// 0:59, or 1:02:03 from an hour on
std::string txt_time(int64_t ms);

}  // namespace corvale::studio
