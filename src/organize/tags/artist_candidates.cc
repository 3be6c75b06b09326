/*
 * Goes over the records twice: the first pass gathers the single album-artist names to exclude,
 * the second turns the other names into candidates. Two passes are needed because an album-artist
 * record may come after the records it affects. Each name is filtered as written, reduced to the
 * person it credits, then tested against the excluded keys again.
 */
#include "organize/tags/artist_candidates.h"

#include <algorithm>
#include <utility>

#include "organize/credits/credit_lines.h"
#include "organize/evidence/marks.h"
#include "organize/evidence/names.h"
#include "organize/evidence/patterns.h"
#include "text/unicode.h"

namespace corvale::organize {
namespace {

bool is_stop_word_key(const std::string& key) {
  for (std::string_view w : kArtistStopWords)
    if (key == fold_name_key(w)) return true;
  return false;
}

// The worded marks count only at the start, the signs anywhere: "X ℗ 2020" is a rights line, "X
// (c)" is not.
bool is_rights_line(std::string_view name) {
  // Trailing white space does not change what the tests below see.
  const std::string lower = text::to_lower_full(text::trim_white_space(name));
  const std::string_view l = lower;
  for (std::string_view start : {"(c)", "（c）", "(p)", "copyright"})
    if (l.starts_with(start)) return true;
  return l.find("©") != std::string_view::npos || l.find("℗") != std::string_view::npos;
}

// C1 control characters, or two of ƒ and ‚: text decoded with a wrong code
// page.
bool looks_damaged(std::string_view name) {
  size_t marks = 0;
  // Tests decoded code points, not bytes: UTF-8 continuation bytes of ordinary Japanese text also
  // fall in 0x80 to 0x9F.
  for (char32_t c : text::decode_utf8(name)) {
    if (c >= 0x80 && c <= 0x9F) return true;
    if (c == 0x0192 || c == 0x201A) ++marks;
  }
  return marks >= 2;
}

// A credit wins over parentheses, and parentheses over the whole name. A refused qualifier ends
// the search: without a credit, "Alice (Studio)" gives nothing, not "Alice".
std::optional<std::string> choose_value(const std::string& name) {
  for (EvidenceCandidate& c : label_line_candidates(name, EvidenceSource::file))
    if (c.field == EvidenceField::voice_actor) return std::move(c.value);
  if (auto inner = bracketed_qualifier(name)) return check_artist_name(*inner);
  return check_artist_name(name);
}

}  // namespace

std::optional<std::string> bracketed_qualifier(std::string_view name) {
  // Some text must come before the parentheses, so "(Name)" alone does not match; "A (B) (C)"
  // gives "C".
  static const Pattern pattern(R"(^(.+?)\s*\(\s*([^()]+?)\s*\)$)");
  const auto groups = pattern.captures(name);
  if (!groups || groups->size() < 3 || !(*groups)[2]) return std::nullopt;
  const MatchSpan span = *(*groups)[2];
  return std::string(name.substr(span.begin, span.end - span.begin));
}

std::optional<std::string> check_artist_name(std::string_view name) {
  std::optional<std::string> cleaned = clean_candidate_name(name);
  if (!cleaned) return std::nullopt;
  if (is_stop_word_key(fold_name_key(*cleaned))) return std::nullopt;
  // Counts letters and digits, not length: "A-B C" has three and is refused, "Anna" has four and
  // passes. Short Japanese names are not held to this.
  if (text::is_ascii(*cleaned)) {
    size_t alnum = 0;
    for (char c : *cleaned)
      if (text::is_ascii_alnum(char32_t(static_cast<unsigned char>(c)))) ++alnum;
    if (alnum <= 3) return std::nullopt;
  }
  const std::string lower = text::to_lower_full(*cleaned);
  // No word boundary is needed, so "Collab" is refused for ending in "lab".
  for (std::string_view suffix : kCompanySuffixes)
    if (std::string_view(lower).ends_with(suffix)) return std::nullopt;
  return cleaned;
}

std::vector<EvidenceCandidate> artist_tag_candidates(const std::vector<ArtistTagRecord>& records,
                                                     const std::set<std::string>& excluded_keys) {
  std::set<std::string> working = excluded_keys;
  for (const ArtistTagRecord& r : records) {
    if (!is_album_artist_tag(r.tag)) continue;
    const std::vector<std::string> names = split_artist_names(r.value);
    // A value that splits into several names excludes none of them; the second pass reads them
    // like any artist's.
    if (names.size() == 1) working.insert(fold_name_key(names.front()));
  }
  std::vector<EvidenceCandidate> out;
  for (const ArtistTagRecord& r : records) {
    const std::vector<std::string> names = split_artist_names(r.value);
    if (is_album_artist_tag(r.tag) && names.size() <= 1) continue;
    const std::string detail =
        r.tag + " " + text_excerpt(r.value, 80) + " \u2190 " + text_excerpt(r.file_name, 60);
    for (size_t i = 0; i < names.size() && i < kArtistTagNamesPerRecord; ++i) {
      const std::string& name = names[i];
      if (working.contains(fold_name_key(name))) continue;
      if (is_rights_line(name) || looks_damaged(name)) continue;
      std::optional<std::string> value = choose_value(name);
      if (!value) continue;
      // Taken before the value is moved into the candidate below.
      std::string key = fold_name_key(*value);
      // The first test saw the whole name; this one catches an excluded name that stood inside
      // parentheses or a credit.
      if (working.contains(key)) continue;
      // The key does not join the working set, so a name found in three files gives three
      // candidates, each with its own detail.
      out.push_back({.value = std::move(*value),
                     .value_key = std::move(key),
                     .detail = detail,
                     .confidence_bp = kArtistTagConfidenceBp,
                     .source = EvidenceSource::file,
                     .field = EvidenceField::voice_actor});
    }
  }
  return out;
}

}  // namespace corvale::organize
