/*
 * Turns a project's lines and glossary into a list of findings. The coroutine at the end reads the
 * project, its lines and its terms, reduces them to plain values and passes them to
 * `check_subtitle_lines`, which needs no storage and can run on any such values. That function
 * walks the lines once; the only things it carries from line to line are the preceding line and a
 * map of the sources seen so far. Comparisons of wording use normalized text, while lengths and
 * reading speed are measured on the trimmed text as written.
 */
#include "studio/qa.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unordered_map>

#include "studio/projects.h"
#include "text/unicode.h"

namespace corvale::studio {
namespace {

// Without a "-" find returns npos and substr keeps the whole tag: "zh-hant" gives "zh", "ko" stays
// "ko".
std::string_view primary_subtag(std::string_view tag) { return tag.substr(0, tag.find('-')); }

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// The second range is shared with Chinese, so a source of ideographs alone also counts.
bool has_japanese(std::u32string_view chars) {
  return std::any_of(chars.begin(), chars.end(),
                     [](char32_t c) { return in(c, 0x3041, 0x30FF) || in(c, 0x4E00, 0x9FFF); });
}

// Narrower than the range above: the middle dot U+30FB and the long-vowel mark U+30FC are not
// counted, so a stray mark does not pass for leftover kana.
size_t kana_count(std::u32string_view chars) {
  return static_cast<size_t>(std::count_if(chars.begin(), chars.end(), [](char32_t c) {
    return in(c, 0x3041, 0x3096) || in(c, 0x30A1, 0x30FA);
  }));
}

// The character count of the first subtitle line over `max_chars`, or 0.
size_t first_long_line(std::u32string_view chars, size_t max_chars) {
  // With a limit of 3, "ab\r\ncdef" measures 2 for the first line, as the CR is dropped, then
  // returns 4 for the second. A returned count exceeds the limit and so is at least 1, which keeps
  // 0 free to mean that no line is too long.
  size_t begin = 0;
  while (begin <= chars.size()) {
    size_t end = chars.find(U'\n', begin);
    const bool last = end == std::u32string_view::npos;
    if (last) end = chars.size();
    size_t count = end - begin;
    if (!last && count > 0 && chars[end - 1] == U'\r') --count;
    if (count > max_chars) return count;
    if (last) break;
    begin = end + 1;
  }
  return 0;
}

// Plain to_chars writes the fewest digits that read back as the same value, so 17.0 becomes "17".
std::string shortest(double value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string one_decimal(double value) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.1f", value);
  return std::string(buf, static_cast<size_t>(n));
}

std::string joined(const std::vector<std::string>& runs) {
  std::string out;
  for (size_t i = 0; i < runs.size(); ++i) out += (i ? "," : "") + runs[i];
  return out;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The first line that carried a given normalized source, with its normalized translation; later
// lines do not replace it.
struct FirstSeen {
  int64_t span_id = 0;
  std::string text;
};

}  // namespace

QaLimits qa_limits(std::string_view target_lang) {
  const std::string_view primary = primary_subtag(target_lang);
  if (primary == "ko") return {20, 12};
  if (primary == "zh") return {16, 9};
  if (primary == "ja") return {20, 9};
  return {42, 17};
}

std::string qa_normalize(std::string_view value) {
  return text::to_utf8(
      text::collapse_white_space(text::lower_full(text::nfkc(text::decode_utf8(value)))));
}

std::vector<std::string> digit_runs(std::string_view value) {
  // NFKC turns full-width digits into ASCII ones. Scanning bytes is enough afterwards, because no
  // byte of a multi-byte UTF-8 character falls in '0' to '9'.
  const std::string normal = text::to_utf8(text::nfkc(text::decode_utf8(value)));
  std::vector<std::string> runs;
  for (size_t i = 0; i < normal.size();) {
    if (normal[i] < '0' || normal[i] > '9') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < normal.size() && normal[end] >= '0' && normal[end] <= '9') ++end;
    runs.emplace_back(normal.substr(i, end - i));
    i = end;
  }
  // Sorting lets a translation reorder its numbers: "3 of 5" and "5, 3" both give "3" and "5".
  std::sort(runs.begin(), runs.end());
  return runs;
}

QaLine qa_line(const StudioLine& line) {
  std::string shown;
  if (line.edit)
    shown = *line.edit;
  else if (line.machine)
    shown = *line.machine;
  return QaLine{line.span_id, line.media_id, line.start_ms, line.end_ms, line.source, shown};
}

std::vector<GlossaryPair> glossary_pairs(const std::vector<GlossaryTerm>& terms) {
  std::vector<GlossaryPair> pairs;
  pairs.reserve(terms.size());
  for (const GlossaryTerm& t : terms) pairs.emplace_back(t.source, t.target);
  return pairs;
}

std::vector<QaIssue> check_subtitle_lines(const std::vector<QaLine>& lines,
                                          std::string_view target_lang,
                                          const std::vector<GlossaryPair>& glossary) {
  const QaLimits limits = qa_limits(target_lang);
  const std::string_view primary = primary_subtag(target_lang);
  const bool kana_check = primary != "ja" && primary != "zh";
  // The terms are normalized once a run; the findings are the same as when
  // normalized for every line.
  std::vector<GlossaryPair> normal_terms;
  normal_terms.reserve(glossary.size());
  for (const auto& [source, target] : glossary)
    normal_terms.emplace_back(qa_normalize(source), qa_normalize(target));

  std::vector<QaIssue> issues;
  std::unordered_map<std::string, FirstSeen> first_by_source;
  for (size_t index = 0; index < lines.size(); ++index) {
    const QaLine& line = lines[index];
    auto add = [&](const char* code, const char* severity, std::string detail) {
      issues.push_back(QaIssue{line.span_id, code, severity, std::move(detail)});
    };
    const std::u32string all = text::decode_utf8(line.text);
    // `t` is a view into `all`, which must stay alive and unchanged for the rest of the pass.
    const std::u32string_view t = text::trim_white_space(all);
    if (t.empty()) {
      add("EMPTY", "error", "");
      // An empty line does not enter the map of sources, but it still serves as the preceding line
      // in the overlap check.
      continue;
    }
    const std::u32string source = text::decode_utf8(line.source);
    const std::string ns = qa_normalize(line.source);
    // These are the steps of `qa_normalize` on already decoded text; they must stay the same, or
    // `nt` and `ns` could no longer be compared.
    const std::string nt =
        text::to_utf8(text::collapse_white_space(text::lower_full(text::nfkc(t))));

    // The whole tag is compared here but only its primary part in `kana_check`, so for "ja-jp" an
    // unchanged Japanese line is reported while leftover kana is not.
    if (nt == ns && has_japanese(source) && target_lang != "ja") {
      add("UNTRANSLATED", "error", "");
    } else if (kana_check) {
      if (const size_t kana = kana_count(t); kana >= 2)
        add("UNTRANSLATED", "warning", "kana " + std::to_string(kana));
    }

    if (const size_t count = first_long_line(t, limits.max_chars); count > 0)
      add("TOO_LONG", "warning", std::to_string(count) + "/" + std::to_string(limits.max_chars));

    const int64_t d = line.end_ms - line.start_ms;
    const auto visible = static_cast<size_t>(
        std::count_if(t.begin(), t.end(), [](char32_t c) { return !text::is_white_space(c); }));
    if (visible > 8) {
      // 36 visible characters in 2000 ms give 18.0 a second, reported as "18.0/17" against a limit
      // of 17. Raising the duration to at least 1 ms avoids a division by zero or a negative rate.
      const double rate =
          static_cast<double>(visible) / (static_cast<double>(std::max<int64_t>(d, 1)) / 1000.0);
      if (rate > limits.max_cps)
        add("CPS", "warning", one_decimal(rate) + "/" + shortest(limits.max_cps));
    }

    // A zero or negative duration is reported too: a start of 1000 and an end of 900 give
    // "-100ms".
    if (d < 700) add("SHORT", "warning", std::to_string(d) + "ms");

    if (index > 0) {
      // Only the direct predecessor is looked at, so the lines of one media item must arrive
      // together and in start order.
      const QaLine& prev = lines[index - 1];
      if (prev.media_id == line.media_id && prev.end_ms > line.start_ms)
        add("OVERLAP", "error", std::to_string(prev.end_ms - line.start_ms) + "ms");
    }

    // `normal_terms` runs parallel to `glossary`: the match uses the normalized pair, the message
    // the stored spelling. A target that normalizes to nothing is found in every text and raises
    // no finding.
    for (size_t i = 0; i < glossary.size(); ++i)
      if (contains(ns, normal_terms[i].first) && !contains(nt, normal_terms[i].second))
        add("GLOSSARY", "warning", glossary[i].first + " \u2192 " + glossary[i].second);

    const std::vector<std::string> a = digit_runs(line.source);
    // Digits that appear only in the translation are not reported. A number written out as a word
    // is: source "3" with text "three" differs.
    if (!a.empty()) {
      const std::vector<std::string> b = digit_runs(text::to_utf8(t));
      if (a != b) add("NUMBERS", "warning", joined(a) + " \u2260 " + joined(b));
    }

    if (text::count_scalars(ns) >= 4) {
      // try_emplace leaves an existing entry alone, so translations A, B, B of one source give two
      // findings, both naming the first line.
      auto [it, inserted] = first_by_source.try_emplace(ns, FirstSeen{line.span_id, nt});
      if (!inserted && it->second.text != nt)
        add("INCONSISTENT", "warning", "#" + std::to_string(it->second.span_id));
    }
  }
  return issues;
}

asio::awaitable<Result<std::vector<QaIssue>, storage::StorageError>> run_project_qa(
    storage::Storage storage, int64_t project_id) {
  // The summary comes first, so a missing project ends the run before its lines are read; it also
  // supplies the target language.
  auto summary_call = project_summary(storage, project_id);
  auto summary = co_await std::move(summary_call);
  if (!summary) co_return Err{std::move(summary).error()};
  auto lines_call = lines(storage, project_id);
  auto read = co_await std::move(lines_call);
  if (!read) co_return Err{std::move(read).error()};
  auto glossary_call = glossary(storage, project_id);
  auto terms = co_await std::move(glossary_call);
  if (!terms) co_return Err{std::move(terms).error()};

  std::vector<QaLine> qa;
  qa.reserve(read->size());
  for (const StudioLine& line : *read) qa.push_back(qa_line(line));
  co_return check_subtitle_lines(qa, summary->target_lang, glossary_pairs(*terms));
}

}  // namespace corvale::studio
