#include "transcript/seam_check.h"

#include <algorithm>
#include <string>

#include "base/utf8.h"
#include "text/unicode.h"
#include "transcript/compare_key.h"

namespace corvale::transcript {
namespace {

constexpr size_t kMinOverlap = 2;  // one shared character never counts

// Matches `s` against `r` with the Knuth-Morris-Pratt automaton, in time
// linear in both: whether `r` contains `s`, and the largest L with the last L
// characters of `r` equal to the first L of `s` (0 when below 2).
struct KeyMatch {
  bool contains = false;
  size_t overlap = 0;
};

KeyMatch match_keys(std::u32string_view r, std::u32string_view s,
                    const std::vector<size_t>& failure) {
  size_t state = 0;
  for (char32_t c : r) {
    while (state > 0 && (state == s.size() || s[state] != c)) state = failure[state - 1];
    if (s[state] == c) ++state;
    if (state == s.size()) return {true, 0};
  }
  return {false, state >= kMinOverlap ? state : 0};
}

std::vector<size_t> failure_function(std::u32string_view s) {
  std::vector<size_t> f(s.size(), 0);
  for (size_t i = 1, k = 0; i < s.size(); ++i) {
    while (k > 0 && s[i] != s[k]) k = f[k - 1];
    if (s[i] == s[k]) ++k;
    f[i] = k;
  }
  return f;
}

// Length in bytes of the character at `i`, reading ill-formed bytes one at
// a time.
size_t char_bytes(std::string_view s, size_t i, char32_t& c) {
  const size_t n = utf8_sequence(s, i, &c);
  if (n != 0) return n;
  c = 0xFFFD;
  return 1;
}

size_t own_key_length(char32_t c) { return compare_key(std::u32string_view(&c, 1)).size(); }

// The byte offset in `text` where `key_chars` characters of its key end,
// moved past characters whose own key is empty.
size_t trim_offset(std::string_view text, size_t key_chars) {
  size_t offset = text.size();
  size_t total = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += char_bytes(text, i, c);
    total += own_key_length(c);
    if (total == key_chars) {
      offset = i;
      break;
    }
    if (total > key_chars) break;
  }
  while (offset < text.size()) {
    char32_t c = 0;
    const size_t n = char_bytes(text, offset, c);
    if (own_key_length(c) != 0) break;
    offset += n;
  }
  return offset;
}

}  // namespace

SeamVerdict duplicates_overlapping_segment(std::span<const TranscriptSegment> reference,
                                           const TranscriptSegment& segment) {
  const std::u32string ks = compare_key(text::decode_utf8(segment.text));
  if (ks.empty()) return {};
  const std::vector<size_t> failure = failure_function(ks);
  size_t best = 0;
  for (const TranscriptSegment& r : reference) {
    if (!(r.start_ms < segment.end_ms && segment.start_ms < r.end_ms)) continue;
    const std::u32string kr = compare_key(text::decode_utf8(r.text));
    const KeyMatch m = match_keys(kr, ks, failure);
    if (m.contains) return {SeamVerdict::Kind::Duplicate, 0};
    best = std::max(best, m.overlap);
  }
  if (best == 0) return {};
  return {SeamVerdict::Kind::TrimPrefix, trim_offset(segment.text, best)};
}

std::vector<TranscriptSegment> drop_overlap_duplicates(std::span<const TranscriptSegment> reference,
                                                       std::vector<TranscriptSegment> segments) {
  std::vector<TranscriptSegment> out;
  out.reserve(segments.size());
  for (TranscriptSegment& s : segments) {
    const SeamVerdict v = duplicates_overlapping_segment(reference, s);
    if (v.kind == SeamVerdict::Kind::Duplicate) continue;
    if (v.kind == SeamVerdict::Kind::TrimPrefix) {
      if (v.byte_offset >= s.text.size()) continue;
      s.text.erase(0, v.byte_offset);
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace corvale::transcript
