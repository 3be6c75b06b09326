/*
 * Turns raw subtitle bytes into sorted cues. read_subtitle_text first normalises the text, because
 * the parsers look only for LF, then picks the block parser or the LRC parser by extension and
 * sorts what comes back. Both parsers read times with parse_cue_time, clean text with
 * strip_cue_markup and build cues through make_cue, so the limits on time and length hold for
 * either format. Malformed pieces are skipped one by one; only the LRC size limits stop a whole
 * text.
 */
#include "audio/sidecar/subtitle_parse.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "text/unicode.h"

namespace corvale::audio {

namespace {

constexpr uint64_t kMinCueMs = 300;
constexpr uint64_t kLastLrcMs = 4000;
constexpr uint64_t kLrcGapMs = 50;
constexpr uint64_t kDayMs = 24ull * 3600 * 1000;
constexpr uint32_t kSidecarConfidence = 10000;

using text::trim_white_space;

// The text up to the first White_Space character, after leading white space.
std::string_view first_word(std::string_view s) {
  s = trim_white_space(s);
  size_t i = 0;
  while (i < s.size()) {
    char32_t c = 0;
    const size_t len = utf8_sequence(s, i, &c);
    // An ill-formed byte counts as part of the word; stepping over it keeps the loop moving.
    if (len == 0) {
      ++i;
      continue;
    }
    if (text::is_white_space(c)) break;
    i += len;
  }
  return s.substr(0, i);
}

// Unsigned decimal: digits with one optional leading '+', nothing beyond 64 bits.
std::optional<uint64_t> parse_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(ch - '0');
    // Rearranged from v * 10 + digit > UINT64_MAX so that the test itself cannot overflow. With v
    // at 1844674407370955161 a next digit 5 still fits and 6 is refused.
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

// Gives at least one piece, an empty one for empty text. The pieces are views into s, which must
// outlive them, and the separator must not be empty or the search would never advance.
std::vector<std::string_view> split(std::string_view s, std::string_view separator) {
  std::vector<std::string_view> out;
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(separator, from);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(from));
      return out;
    }
    out.push_back(s.substr(from, at - from));
    from = at + separator.size();
  }
}

// Also repairs an end before its start: 5,000 to 4,000 becomes 5,000 to 5,300. Starts come from
// parse_cue_time and are below a day, so the sum cannot overflow.
Cue make_cue(uint64_t start, uint64_t end, std::string text) {
  return Cue{start, std::max(end, start + kMinCueMs), std::move(text), kSidecarConfidence};
}

std::string lower(std::string_view s) {
  return text::to_utf8(text::lower_full(text::decode_utf8(s)));
}

// CR LF and CR to LF, leading byte-order marks removed.
std::string normalise_text(std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      // Skipping the LF of a CR LF pair keeps one line break from becoming two, which would read
      // as a blank line and split a cue.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  size_t skip = 0;
  while (out.compare(skip, 3, "\xEF\xBB\xBF") == 0) skip += 3;
  out.erase(0, skip);
  return out;
}

}  // namespace

// Fields are folded from the left, each step multiplying by 60, so the same loop serves one, two
// or three of them. "1:02.5" gives 1, then 1 * 60 + 2 = 62 seconds, and 62,500 ms with its
// fraction.
std::optional<uint64_t> parse_cue_time(std::string_view text) {
  text = trim_white_space(text);
  std::string_view clock = text;
  std::string fraction = "000";
  const size_t mark = text.find_first_of(",.");
  if (mark != std::string_view::npos) {
    clock = text.substr(0, mark);
    // The first three characters; anything that is not ASCII fails as a
    // decimal number anyway, so bytes stand for characters here.
    std::string_view f = text.substr(mark + 1);
    size_t chars = 0, end = 0;
    while (end < f.size() && chars < 3) {
      const size_t len = utf8_sequence(f, end);
      end += len == 0 ? 1 : len;
      ++chars;
    }
    fraction = std::string(f.substr(0, end));
    // Padding on the right makes the digits milliseconds whatever their count: "5" becomes 500 and
    // "34" becomes 340, while a longer fraction was cut to three above.
    fraction.append(3 - std::min<size_t>(chars, 3), '0');
  }
  const std::optional<uint64_t> millis = parse_decimal(fraction);
  if (!millis) return std::nullopt;
  const std::vector<std::string_view> fields = split(clock, ":");
  if (fields.size() > 3) return std::nullopt;
  uint64_t seconds = 0;
  for (std::string_view field : fields) {
    const std::optional<uint64_t> v = parse_decimal(trim_white_space(field));
    if (!v) return std::nullopt;
    // Each field is at most a day's worth before the next multiplication.
    if (seconds > kDayMs || *v > kDayMs) return std::nullopt;
    // With both values at most 86,400,000 the result stays under 5.3 billion, far inside 64 bits.
    seconds = seconds * 60 + *v;
  }
  if (seconds >= kDayMs / 1000) return std::nullopt;
  const uint64_t total = seconds * 1000 + *millis;
  if (total >= kDayMs) return std::nullopt;
  return total;
}

std::string strip_cue_markup(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('<', i);
    if (open == std::string_view::npos) {
      kept.append(text.substr(i));
      break;
    }
    // A tag leaves nothing in its place, so "a<b>b" becomes "ab"; only white space outside tags
    // separates words.
    kept.append(text.substr(i, open - i));
    const size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) break;
    i = close + 1;
  }
  // Words joined by one space, walked in UTF-8 (a cue of megabytes is not
  // widened to four bytes a character); ill-formed bytes are replaced first,
  // as a decode would.
  const std::string valid = utf8_lossy(kept);
  kept.clear();
  kept.shrink_to_fit();
  std::string out;
  out.reserve(valid.size());
  bool pending_space = false;
  for (size_t at = 0; at < valid.size();) {
    char32_t c = 0;
    size_t n = utf8_sequence(valid, at, &c);
    if (n == 0) n = 1;  // not after utf8_lossy; a step forward all the same
    if (text::is_white_space(c)) {
      // A space is owed only once a word has been written and is paid only before the next one, so
      // the result has none at either end.
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(valid, at, n);
    }
    at += n;
  }
  return out;
}

std::vector<Cue> parse_srt_vtt_cues(std::string_view text) {
  std::vector<Cue> cues;
  for (std::string_view block : split(text, "\n\n")) {
    // The block's non-blank lines, walked in place: a cue of a million lines
    // is not listed first.
    size_t from = 0;
    // The position is shared by the calls below: the search for the timing line goes on after the
    // first line, and the text loop after the timing line. Stopping one past the block's end lets
    // the last line through even without a line break.
    auto next_line = [&]() -> std::optional<std::string_view> {
      while (from <= block.size()) {
        const size_t at = block.find('\n', from);
        const size_t stop = at == std::string_view::npos ? block.size() : at;
        const std::string_view line = trim_white_space(block.substr(from, stop - from));
        from = stop + 1;
        if (!line.empty()) return line;
      }
      return std::nullopt;
    };
    const std::optional<std::string_view> first = next_line();
    if (!first) continue;
    // The whole block goes, so an arrow inside a note is not taken for a timing line.
    if (first->starts_with("WEBVTT") || first->starts_with("NOTE") || first->starts_with("STYLE")) {
      continue;
    }
    std::optional<std::string_view> timing = first;
    while (timing && timing->find("-->") == std::string_view::npos) timing = next_line();
    if (!timing) continue;
    const std::string_view line = *timing;
    const size_t arrow = line.find("-->");
    const std::optional<uint64_t> start = parse_cue_time(line.substr(0, arrow));
    // WebVTT may put settings such as "align:start" after the end time, and the time parser would
    // refuse them.
    const std::optional<uint64_t> end = parse_cue_time(first_word(line.substr(arrow + 3)));
    if (!start || !end) continue;
    std::string joined;
    while (const std::optional<std::string_view> text_line = next_line()) {
      if (!joined.empty()) joined.push_back(' ');
      joined.append(*text_line);
    }
    // Stripped after joining, so a tag that runs across two lines is still removed whole.
    std::string cue_text = strip_cue_markup(joined);
    if (cue_text.empty()) continue;
    cues.push_back(make_cue(*start, *end, std::move(cue_text)));
  }
  return cues;
}

Result<std::vector<Cue>, SubtitleError> parse_lrc_cues(std::string_view text) {
  // Each line's text is kept once; an entry names its time and its text.
  struct Entry {
    uint64_t start_ms;
    size_t text;
  };
  std::vector<std::string> texts;
  std::vector<Entry> entries;
  size_t text_bytes = 0;
  size_t line_number = 0;
  for (std::string_view line : split(text, "\n")) {
    ++line_number;
    std::string_view rest = trim_white_space(line);
    std::vector<uint64_t> times;
    size_t tags = 0;
    while (rest.starts_with('[')) {
      const size_t close = rest.find(']', 1);
      if (close == std::string_view::npos) break;
      if (++tags > kMaxLrcTagsPerLine) {
        return Err{SubtitleError{"LRC line " + std::to_string(line_number) + " has more than " +
                                 std::to_string(kMaxLrcTagsPerLine) + " time tags"}};
      }
      const std::optional<uint64_t> t = parse_cue_time(rest.substr(1, close - 1));
      rest = trim_white_space(rest.substr(close + 1));  // the rest was trimmed at its end already
      // Tags such as [ar:Name] fail as times and are dropped, yet the loop goes on to the tags
      // behind them.
      if (t) times.push_back(*t);
    }
    if (times.empty()) continue;
    std::string words = strip_cue_markup(rest);
    // A timed line without words makes no entry, so it does not end the cue before it; that cue
    // runs up to the next line with words.
    if (words.empty()) continue;
    // The entries never exceed the limit, so this subtraction cannot wrap; the byte check below
    // relies on the same for text_bytes. Both come before anything is stored.
    if (times.size() > kMaxLrcCues - entries.size()) {
      return Err{SubtitleError{"LRC file has more than " + std::to_string(kMaxLrcCues) + " cues"}};
    }
    if (words.size() * times.size() > kMaxLrcCueTextBytes - text_bytes) {
      return Err{SubtitleError{"LRC cues hold more than " +
                               std::to_string(kMaxLrcCueTextBytes >> 20) + " MiB of text"}};
    }
    text_bytes += words.size() * times.size();
    // The entries go in first, while texts.size() is still the index that the push below fills.
    for (uint64_t t : times) entries.push_back({t, texts.size()});
    texts.push_back(std::move(words));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.start_ms < b.start_ms; });
  std::vector<Cue> cues;
  cues.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint64_t start = entries[i].start_ms;
    uint64_t end = start + kLastLrcMs;
    if (i + 1 < entries.size()) {
      const uint64_t next = entries[i + 1].start_ms;
      // The guard avoids unsigned wrap-around for a next time of 50 ms or less. make_cue then
      // applies the minimum, so close entries overlap: starts of 1,000 and 1,200 give the first an
      // end of 1,150, raised to 1,300.
      end = next > kLrcGapMs ? next - kLrcGapMs : 0;
    }
    cues.push_back(make_cue(start, end, texts[entries[i].text]));
  }
  return cues;
}

// The names here must match the branches of read_subtitle_text and the extension test in
// read_sidecar_subtitles.
bool is_subtitle_extension(std::string_view extension) {
  const std::string e = lower(extension);
  return e == "srt" || e == "vtt" || e == "lrc";
}

Result<std::vector<Cue>, SubtitleError> read_subtitle_text(std::string_view raw,
                                                           std::string_view extension) {
  const std::string e = lower(extension);
  std::vector<Cue> cues;
  if (e == "srt" || e == "vtt") {
    // The normalised string lives until the statement ends, long enough for the views the parser
    // takes of it.
    cues = parse_srt_vtt_cues(normalise_text(raw));
  } else if (e == "lrc") {
    cues = TRY(parse_lrc_cues(normalise_text(raw)));
  } else {
    // An unknown extension is a success with no cues, not an error.
    return cues;
  }
  std::erase_if(cues, [](const Cue& c) { return trim_white_space(c.text).empty(); });
  std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) {
    return std::tie(a.start_ms, a.end_ms) < std::tie(b.start_ms, b.end_ms);
  });
  return cues;
}

std::vector<Cue> parse_subtitle_text(std::string_view raw, std::string_view extension) {
  return read_subtitle_text(raw, extension).value_or(std::vector<Cue>{});
}

// Matches whole tags only, so "en-us" is unknown although "en" is listed. Callers lower-case the
// tag first, as read_sidecar_subtitles does by lowering the file name.
std::optional<std::string> normalize_lang_code(std::string_view tag) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTags = {{
      {"ko", "ko"},
      {"kr", "ko"},
      {"kor", "ko"},
      {"en", "en"},
      {"eng", "en"},
      {"zh", "zh"},
      {"chs", "zh"},
      {"zh-cn", "zh"},
      {"zh-sg", "zh"},
      {"zh-hans", "zh"},
      {"cht", "zh-hant"},
      {"zh-tw", "zh-hant"},
      {"zh-hk", "zh-hant"},
      {"zh-hant", "zh-hant"},
  }};
  for (const auto& [from, to] : kTags) {
    if (tag == from) return std::string(to);
  }
  return std::nullopt;
}

}  // namespace corvale::audio
