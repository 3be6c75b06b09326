/*
 * Turns timed transcript spans into subtitle or text files held in memory. Cue times are first
 * settled relative to the following span and then moved by the user's offset; the writers take the
 * finished cues and only format them. The SubRip and WebVTT writers share one clock format, and
 * all writers trim each text and leave out translations that are blank. The functions keep no
 * state between calls.
 */
#include "transcript/transcript_export.h"

#include <algorithm>
#include <cstdio>

#include "text/unicode.h"
#include "transcript/display_cues.h"

namespace corvale::transcript {
namespace {

constexpr size_t kMaxNameChars = 120;
constexpr size_t kMaxExtensionChars = 5;

struct Clock {
  int64_t hours, minutes, seconds, millis;
};

// Hours take whatever is left and are not wrapped: 3723004 ms becomes 1, 2, 3 and 4.
Clock clock_of(int64_t t) {
  const int64_t ms = std::max<int64_t>(0, t);
  return {ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000};
}

std::string trimmed(std::string_view s) { return std::string(text::trim_white_space(s)); }

// The end is measured against the clamped start, so a cue pushed before zero is kept, not dropped:
// 1000..3000 with offset -5000 becomes 0..1.
void shift(ExportCue& cue, int64_t start, int64_t end, int64_t offset_ms) {
  cue.start_ms = std::max<int64_t>(0, start + offset_ms);
  cue.end_ms = std::max(cue.start_ms + 1, end + offset_ms);
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

bool unsafe_in_name(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
         std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos;
}

}  // namespace

// Spans are expected in time order, since each end is worked out from the start of the next span.
// The offset comes last, so it does not influence which gaps are closed.
std::vector<ExportCue> normalize_cue_times(const std::vector<ExportCue>& spans, int64_t offset_ms) {
  std::vector<ExportCue> out;
  out.reserve(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    const int64_t s = spans[i].start_ms;
    int64_t e = spans[i].end_ms;
    if (i + 1 < spans.size()) {
      const int64_t x = spans[i + 1].start_ms;
      // A short cue is held longer, but not into the gap kept before the next one; an end that is
      // already later stays for now.
      e = std::max(e, std::min(s + kMinDisplayMs, x - kGapBeforeNextMs));
      // An overlap makes the difference negative, so this line also pulls back an end that runs
      // past the next start.
      if (x - e < kClosedGapMs) e = x - kGapBeforeNextMs;
    } else {
      e = std::max(e, s + kMinDisplayMs);
    }
    // The minimum is applied last and wins: with the 42 ms floor, a span starting at 1000 followed
    // by one at 1010 ends at 1042, even though the two then overlap.
    e = std::max(std::min(e, s + kMaxCueMs), s + kMinCueMs);
    ExportCue cue = spans[i];
    shift(cue, s, e, offset_ms);
    out.push_back(std::move(cue));
  }
  return out;
}

// One span may yield several cues, which is why each carries its span index. The translations of a
// display cue are matched to the span's language tags by position, so build_transcript_cues must
// return them in the same order and number.
std::vector<std::pair<size_t, ExportCue>> build_export_cues(const std::vector<ExportCue>& spans,
                                                            int64_t offset_ms) {
  std::vector<std::pair<size_t, ExportCue>> out;
  for (size_t i = 0; i < spans.size(); ++i) {
    const ExportCue& span = spans[i];
    const bool has_next = i + 1 < spans.size();
    const int64_t next_start = has_next ? spans[i + 1].start_ms : 0;
    for (DisplayCue& shown : build_transcript_cues(span.start_ms, span.end_ms, has_next, next_start,
                                                   span.text, span.translations)) {
      ExportCue cue;
      shift(cue, shown.start_ms, shown.end_ms, offset_ms);
      cue.text = std::move(shown.text);
      for (size_t k = 0; k < span.translations.size(); ++k)
        if (!text::trim_white_space(std::string_view(shown.translations[k])).empty())
          cue.translations.emplace_back(span.translations[k].first,
                                        std::move(shown.translations[k]));
      out.emplace_back(i, std::move(cue));
    }
  }
  return out;
}

std::string srt_timestamp(int64_t ms) {
  const Clock c = clock_of(ms);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(c.hours),
                static_cast<long long>(c.minutes), static_cast<long long>(c.seconds),
                static_cast<long long>(c.millis));
  return buf;
}

// The SubRip form contains exactly one comma, so the search cannot fail.
std::string vtt_timestamp(int64_t ms) {
  std::string s = srt_timestamp(ms);
  s[s.rfind(',')] = '.';
  return s;
}

// Milliseconds are cut off, not rounded: 59999 gives "0:59".
std::string text_timestamp(int64_t ms) {
  const Clock c = clock_of(ms);
  char buf[48];
  if (c.hours == 0)
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(c.minutes),
                  static_cast<long long>(c.seconds));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(c.hours),
                  static_cast<long long>(c.minutes), static_cast<long long>(c.seconds));
  return buf;
}

// Cue numbers start at 1, and the blank line ends each cue block.
std::string write_srt(const std::vector<ExportCue>& cues) {
  std::string out;
  for (size_t i = 0; i < cues.size(); ++i) {
    const ExportCue& c = cues[i];
    out += std::to_string(i + 1) + "\n";
    out += srt_timestamp(c.start_ms) + " --> " + srt_timestamp(c.end_ms) + "\n";
    out += trimmed(c.text) + "\n";
    for (const auto& [lang, t] : c.translations)
      if (std::string line = trimmed(t); !line.empty()) out += line + "\n";
    out += "\n";
  }
  return out;
}

std::string write_webvtt(const std::vector<ExportCue>& cues) {
  std::string out = "WEBVTT\n\n";
  for (const ExportCue& c : cues) {
    std::string body = trimmed(c.text);
    for (const auto& [lang, t] : c.translations)
      if (std::string line = trimmed(t); !line.empty()) body += "\n" + line;
    out += vtt_timestamp(c.start_ms) + " --> " + vtt_timestamp(c.end_ms) + "\n";
    // WebVTT does not allow "-->" inside cue text. Only the body is replaced, so the arrow of the
    // timing line stays intact.
    out += replace_all(std::move(body), "-->", "\u2192") + "\n\n";
  }
  return out;
}

std::string write_text_transcript(const std::vector<ExportCue>& cues) {
  std::string out;
  for (const ExportCue& c : cues) {
    const std::string time = text_timestamp(c.start_ms);
    out += time + "  " + trimmed(c.text) + "\n";
    // Translations are indented to line up with the text: after "1:05" that is six spaces.
    for (const auto& [lang, t] : c.translations)
      if (std::string line = trimmed(t); !line.empty())
        out += std::string(time.size() + 2, ' ') + line + "\n";
  }
  return out;
}

// Forbidden characters become spaces before white space is collapsed, so "a / b" leaves a single
// space. The extension is cut before the length limit, while the end of the name is still there to
// be recognised.
std::string safe_file_name(std::string_view stem, std::string_view extension) {
  std::u32string chars = text::decode_utf8(stem);
  for (char32_t& c : chars)
    if (unsafe_in_name(c)) c = U' ';
  std::u32string name = text::collapse_white_space(chars);
  const size_t dot = name.rfind(U'.');
  if (dot != std::u32string::npos) {
    const size_t tail = name.size() - dot - 1;
    // "talk.mp4" becomes "talk", but "v1.2 final" keeps its dot because the tail is too long and
    // holds a space. A name such as ".mp4" ends up empty and takes the fallback below.
    if (tail >= 1 && tail <= kMaxExtensionChars &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(),
                    text::is_ascii_alnum))
      name = std::u32string(text::trim_white_space(std::u32string_view(name).substr(0, dot)));
  }
  if (name.size() > kMaxNameChars) name.resize(kMaxNameChars);
  if (name.empty()) name = U"transcript";
  return text::to_utf8(name) + "." + std::string(extension);
}

}  // namespace corvale::transcript
