/*
 * Builds the text of subtitle files and tables in memory. track_export_cues groups lines into
 * tracks and times their cues; an export function then renders one track's cues with the time
 * format and escaping its format needs. write_studio_tsv skips the cue step and writes a row per
 * line. Grouping and gap checks look only at neighbouring lines, so the lines of one medium must
 * arrive side by side and in start order.
 */
#include "studio/export_formats.h"

#include <algorithm>
#include <cstdio>

#include "studio/studio_text.h"
#include "transcript/display_cues.h"

namespace corvale::studio {
namespace {

constexpr int64_t kHourMs = 3'600'000;
constexpr int64_t kMinuteMs = 60'000;

// Every occurrence of `from` replaced by `to`, left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // The search resumes behind each hit in the input, not in the output, so a `to` that contains
  // `from` (& to &amp;) still ends. `from` must not be empty, or pos would never advance.
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// h:mm:ss + separator + fraction, with the hours padded to `hour_digits`.
std::string clock_time(int64_t ms, int hour_digits, char separator, bool centiseconds) {
  // Negative times print as zero, and the fraction is cut, not rounded: 3725678 ms gives
  // 01:02:05,678 for SRT and 1:02:05.67 for ASS.
  ms = std::max<int64_t>(ms, 0);
  char buf[64];
  const long long h = ms / kHourMs;
  const int m = static_cast<int>(ms / kMinuteMs % 60);
  const int s = static_cast<int>(ms / 1000 % 60);
  const int frac = static_cast<int>(ms % 1000);
  if (centiseconds)
    std::snprintf(buf, sizeof buf, "%0*lld:%02d:%02d%c%02d", hour_digits, h, m, s, separator,
                  frac / 10);
  else
    std::snprintf(buf, sizeof buf, "%0*lld:%02d:%02d%c%03d", hour_digits, h, m, s, separator, frac);
  return buf;
}

// The lines of a cue text, split at CR LF, CR or LF, without the blank ones,
// joined by LF.
std::string drop_blank_lines(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    // An empty line ends a cue in SRT and WebVTT, so one left inside the text would cut the cue
    // short.
    if (!is_blank(line)) {
      if (!out.empty()) out += '\n';
      out.append(line);
    }
    if (end == text.size()) break;
    pos = end + 1;
    // CR LF counts as one break, so the LF behind a CR is stepped over.
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  return out;
}

// ASS text: trimmed, braces as full-width parentheses (a brace would open an
// override block), CR LF and LF as the hard break \N.
std::string ass_text(std::string_view text) {
  std::string t = trimmed(text);
  t = replace_all(t, "{", "\xEF\xBC\x88");  // （
  t = replace_all(t, "}", "\xEF\xBC\x89");  // ）
  // CR LF goes before the lone LF; the other way round a CR would stay in front of each \N.
  t = replace_all(t, "\r\n", "\\N");
  return replace_all(t, "\n", "\\N");
}

// `title` with each of `chars` replaced by one space.
std::string title_line(std::string_view title, std::string_view chars) {
  std::string out(title);
  for (char& c : out)
    if (chars.find(c) != std::string_view::npos) c = ' ';
  return out;
}

// Fields are joined as given: text must have passed through tsv_escape, or a tab or line break in
// it would shift the columns or split the row.
void append_tsv_row(std::string& out, const std::vector<std::string>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += '\t';
    out += fields[i];
  }
  out += '\n';
}

}  // namespace

std::string export_line_text(const StudioLine& line) {
  // An edit wins even when it is empty, so a line cleared by hand does not fall back to the
  // machine text.
  if (line.edit) return *line.edit;
  if (line.machine && !line.machine->empty()) return *line.machine;
  return {};
}

std::vector<TrackCues> track_export_cues(const std::vector<StudioLine>& lines,
                                         const std::optional<std::string>& language) {
  std::vector<TrackCues> tracks;
  for (size_t i = 0; i < lines.size(); ++i) {
    const StudioLine& line = lines[i];
    // Compared with the last track only, so lines of one medium that are not adjacent would open a
    // second track. The track takes its name from its first line.
    if (tracks.empty() || tracks.back().media_id != line.media_id)
      tracks.push_back(TrackCues{line.track, line.media_id, {}});
    const bool has_next = i + 1 < lines.size() && lines[i + 1].media_id == line.media_id;
    // The 0 is a filler; next counts only where has_next is true.
    const int64_t next = has_next ? lines[i + 1].start_ms : 0;
    const std::string text = export_line_text(line);

    std::vector<ExportCue> cues;
    if (language) {
      const auto shown = transcript::build_transcript_cues(line.start_ms, line.end_ms, has_next,
                                                           next, line.source, {{*language, text}});
      // One line may give several cues, all with its span_id. Only one language was passed in, so
      // the first translation is the wanted one; a cue without any gets empty text.
      for (const transcript::DisplayCue& c : shown)
        cues.push_back(ExportCue{c.text, c.translations.empty() ? "" : c.translations.front(),
                                 line.span_id, c.start_ms, c.end_ms});
    } else {
      const int64_t s = line.start_ms;
      // The end is settled in steps, and later ones win: hold the cue for kMinDisplayMs unless the
      // next line comes too soon, move an end that is too near the next start to kGapBeforeNextMs
      // before it, then limit the length to kMaxCueMs and last to at least kMinCueMs. That last
      // step may reach past the next start, which the loop below cuts back.
      int64_t m = s + transcript::kMinDisplayMs;
      if (has_next && next - transcript::kGapBeforeNextMs < m)
        m = next - transcript::kGapBeforeNextMs;
      int64_t e = std::max(line.end_ms, m);
      if (has_next && next - e < transcript::kClosedGapMs) e = next - transcript::kGapBeforeNextMs;
      e = std::min(e, s + transcript::kMaxCueMs);
      e = std::max(e, s + transcript::kMinCueMs);
      cues.push_back(ExportCue{line.source, text, line.span_id, s, e});
    }
    for (ExportCue& cue : cues) {
      // Holds for both branches: a cue lasts at least 1 ms and does not run past the next line's
      // start unless that 1 ms needs it. With start 1000 and end 1500, a next start of 1200 gives
      // end 1200, and a next start of 1000 gives 1001.
      cue.end_ms = std::max(cue.end_ms, cue.start_ms + 1);
      if (has_next) cue.end_ms = std::min(cue.end_ms, std::max(next, cue.start_ms + 1));
      tracks.back().cues.push_back(std::move(cue));
    }
  }
  return tracks;
}

std::string studio_cue_text(const ExportCue& cue, bool bilingual) {
  std::string t = trimmed(cue.text);
  // The source goes below the translation, and is left out when it is empty or equal to it after
  // trimming, so the same words are not shown twice.
  if (bilingual) {
    const std::string s = trimmed(cue.source);
    if (!s.empty() && s != t) t += "\n" + s;
  }
  return drop_blank_lines(t);
}

std::string studio_export_srt(const std::vector<ExportCue>& cues, bool bilingual) {
  std::string out;
  int number = 0;
  for (const ExportCue& cue : cues) {
    if (is_blank(cue.text)) continue;
    // The number rises only past the blank check, so skipped cues leave no hole in the count.
    out += std::to_string(++number) + "\n" + srt_time(cue.start_ms) + " --> " +
           srt_time(cue.end_ms) + "\n" + studio_cue_text(cue, bilingual) + "\n\n";
  }
  return out;
}

std::string studio_export_vtt(const std::vector<ExportCue>& cues, bool bilingual) {
  std::string out = "WEBVTT\n\n";
  for (const ExportCue& cue : cues) {
    if (is_blank(cue.text)) continue;
    // The arrow first, so that its ">" is never left for the escape; after
    // the escape no ">" remains, so "-->" cannot reappear.
    std::string text = replace_all(studio_cue_text(cue, bilingual), "-->", "\xE2\x86\x92");
    // The ampersand goes first; later it would escape the & of the entities too, turning &lt; into
    // &amp;lt;.
    text = replace_all(text, "&", "&amp;");
    text = replace_all(text, "<", "&lt;");
    text = replace_all(text, ">", "&gt;");
    out += vtt_time(cue.start_ms) + " --> " + vtt_time(cue.end_ms) + "\n" + text + "\n\n";
  }
  return out;
}

std::string studio_export_ass(const std::vector<ExportCue>& cues, std::string_view title,
                              bool bilingual) {
  std::string out =
      "[Script Info]\n"
      "Title: " +
      title_line(title, "\r\n") +
      "\n"
      "ScriptType: v4.00+\n"
      "PlayResX: 1920\n"
      "PlayResY: 1080\n"
      "WrapStyle: 0\n"
      "ScaledBorderAndShadow: yes\n"
      "\n"
      "[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
      "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
      "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
      "Style: Default,Noto Sans CJK JP,64,&H00FFFFFF,&H000000FF,&H00000000,&H64000000,0,0,0,0,"
      "100,100,0,0,1,3,1,2,80,80,60,1\n"
      "Style: Source,Noto Sans CJK JP,44,&H00C8C8C8,&H000000FF,&H00000000,&H64000000,0,0,0,0,"
      "100,100,0,0,1,2,1,2,80,80,140,1\n"
      "\n"
      "[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  for (const ExportCue& cue : cues) {
    if (is_blank(cue.text)) continue;
    const std::string times = ass_time(cue.start_ms) + "," + ass_time(cue.end_ms);
    // Text is the last field of an event, so commas in it need no escape.
    out += "Dialogue: 0," + times + ",Default,,0,0,0,," + ass_text(cue.text) + "\n";
    // The source is an event of its own with the same times. Its style has the larger bottom
    // margin (140 against 60), which places it above the translation.
    if (bilingual && !is_blank(cue.source))
      out += "Dialogue: 0," + times + ",Source,,0,0,0,," + ass_text(cue.source) + "\n";
  }
  return out;
}

std::string studio_export_lrc(const std::vector<ExportCue>& cues, std::string_view title) {
  // A ] would close the tag early and a line break would split it, so both become spaces.
  std::string out = "[ti:" + title_line(title, "\r\n]") + "]\n";
  for (const ExportCue& cue : cues) {
    if (is_blank(cue.text)) continue;
    // Text after a line break would stand on a line without a time tag, so the cue is kept on one
    // line.
    out += "[" + lrc_time(cue.start_ms) + "]" + replace_all(trimmed(cue.text), "\n", " ") + "\n";
  }
  return out;
}

std::string studio_export_txt(const std::vector<ExportCue>& cues) {
  std::string out;
  for (const ExportCue& cue : cues) {
    const std::string time = txt_time(cue.start_ms);
    // Cues without a translation are kept here, with the source alone. A translation is indented
    // by the width of the time and its two spaces to line up under the source: six spaces after
    // 1:05.
    out += time + "  " + trimmed(cue.source) + "\n";
    const std::string text = trimmed(cue.text);
    if (!text.empty())
      out += std::string(time.size() + 2, ' ') + replace_all(text, "\n", " / ") + "\n";
  }
  return out;
}

std::string write_studio_tsv(const std::vector<StudioLine>& lines) {
  std::string out;
  append_tsv_row(out, {"id", "track", "start", "end", "source", "machine", "translation", "note"});
  // Machine text and edit keep their own columns instead of going through export_line_text. A
  // missing edit and an empty one look the same in the table.
  for (const StudioLine& line : lines)
    append_tsv_row(
        out, {std::to_string(line.span_id), tsv_escape(line.track), vtt_time(line.start_ms),
              vtt_time(line.end_ms), tsv_escape(line.source), tsv_escape(line.machine.value_or("")),
              tsv_escape(line.edit.value_or("")), tsv_escape(line.note)});
  return out;
}

std::string tsv_escape(std::string_view text) {
  // Backslashes are doubled before breaks are written as \n, so a backslash and n already in the
  // text become \\n and stay distinct from a real break. A tab turns into a space and cannot be
  // told from one afterwards.
  std::string t = replace_all(text, "\\", "\\\\");
  std::replace(t.begin(), t.end(), '\t', ' ');
  t = replace_all(t, "\r\n", "\\n");
  return replace_all(t, "\n", "\\n");
}

std::string srt_time(int64_t ms) { return clock_time(ms, 2, ',', false); }
std::string vtt_time(int64_t ms) { return clock_time(ms, 2, '.', false); }
std::string ass_time(int64_t ms) { return clock_time(ms, 1, '.', true); }

std::string lrc_time(int64_t ms) {
  ms = std::max<int64_t>(ms, 0);
  char buf[64];
  // There is no hour field, so minutes run on past 59: 3725678 ms gives 62:05.67.
  std::snprintf(buf, sizeof buf, "%02lld:%02d.%02d", static_cast<long long>(ms / kMinuteMs),
                static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000 / 10));
  return buf;
}

std::string txt_time(int64_t ms) {
  ms = std::max<int64_t>(ms, 0);
  char buf[64];
  const int m = static_cast<int>(ms / kMinuteMs % 60);
  const int s = static_cast<int>(ms / 1000 % 60);
  // Hours appear only once there is one: 3599999 ms gives 59:59 and 3600000 ms gives 1:00:00.
  if (ms >= kHourMs)
    std::snprintf(buf, sizeof buf, "%lld:%02d:%02d", static_cast<long long>(ms / kHourMs), m, s);
  else
    std::snprintf(buf, sizeof buf, "%d:%02d", m, s);
  return buf;
}

}  // namespace corvale::studio
