/*
 * Sorts the lines of one chunk into kept and dropped. filter_junk_segments puts each line through
 * check_line, and the survivors become candidates that carry their cleaned text and comparison key
 * through the marking passes. The order of the passes matters: clusters leave out lines already
 * marked as repeats, and the closing phrase is sought among the lines still unmarked after both.
 * Marks are acted on only at the end, so the passes see all candidates in input order.
 */
#include "transcript/junk_filter.h"

#include <algorithm>
#include <optional>
#include <string>

#include "text/unicode.h"
#include "transcript/compare_key.h"
#include "transcript/junk_tables.h"

namespace corvale::transcript {
namespace {

constexpr size_t kLongRepeatKey = 5;  // two copies of a key this long repeat
constexpr size_t kInterjectionMaxKey = 8;
constexpr uint64_t kClusterGapMs = 6000;
constexpr uint64_t kClosingGapMs = 10000;

struct Candidate {
  TranscriptSegment segment;  // with the cleaned text
  std::u32string key;
  // Empty as long as the line is to be kept.
  std::optional<DropReason> mark;
};

bool interjection_only(std::u32string_view key) {
  // The test for an empty key is needed because all_of is true for an empty range.
  return !key.empty() && key.size() <= kInterjectionMaxKey &&
         std::all_of(key.begin(), key.end(), [](char32_t c) {
           return kInterjectionKana.find(c) != std::u32string_view::npos;
         });
}

void mark_repeated_lines(std::vector<Candidate>& cands,
                         const std::vector<std::u32string>& earlier) {
  size_t j = 0;
  while (j < cands.size()) {
    size_t l = j + 1;
    while (l < cands.size() && cands[l].key == cands[j].key) ++l;
    size_t m = 0;
    // Only the first run can continue the earlier speech, so the earlier keys are counted
    // backwards from their end for that run alone.
    if (j == 0)
      for (auto it = earlier.rbegin(); it != earlier.rend() && *it == cands[j].key; ++it) ++m;
    const size_t total = (l - j) + m;
    // One copy survives: the first of the run, or the one already stored, in which case the whole
    // run goes. One earlier copy and two here make three, so both here are marked. Two copies
    // suffice only for keys of 5 characters or more.
    if (total >= 3 || (total == 2 && cands[j].key.size() >= kLongRepeatKey))
      for (size_t i = m > 0 ? j : j + 1; i < l; ++i) cands[i].mark = DropReason::RepeatedLine;
    j = l;
  }
}

void mark_interjection_clusters(std::vector<Candidate>& cands,
                                std::span<const TranscriptSegment> earlier,
                                const std::vector<std::u32string>& earlier_keys) {
  struct Entry {
    uint64_t start_ms;
    // Points into cands, which must not grow or be reordered while entries is in use.
    Candidate* candidate;  // null for an earlier segment
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < earlier.size(); ++i)
    if (interjection_only(earlier_keys[i])) entries.push_back({earlier[i].start_ms, nullptr});
  for (Candidate& c : cands)
    if (!c.mark && interjection_only(c.key)) entries.push_back({c.segment.start_ms, &c});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.start_ms < b.start_ms; });
  size_t begin = 0;
  for (size_t i = 1; i <= entries.size(); ++i) {
    // The gap is measured between neighbours, so starts at 0, 5000 and 11000 form one cluster of
    // three. Sorting keeps the unsigned difference from wrapping, and the pass at entries.size()
    // closes the last cluster.
    const bool cut =
        i == entries.size() || entries[i].start_ms - entries[i - 1].start_ms > kClusterGapMs;
    if (!cut) continue;
    if (i - begin >= 3)
      for (size_t k = begin; k < i; ++k)
        if (entries[k].candidate) entries[k].candidate->mark = DropReason::InterjectionCluster;
    begin = i;
  }
}

void mark_closing_phrase(std::vector<Candidate>& cands,
                         std::span<const TranscriptSegment> earlier) {
  Candidate* last = nullptr;
  Candidate* before = nullptr;
  for (Candidate& c : cands) {
    if (c.mark) continue;
    before = last;
    last = &c;
  }
  if (last == nullptr ||
      std::find(kClosingPhrases.begin(), kClosingPhrases.end(), last->key) == kClosingPhrases.end())
    return;
  std::optional<uint64_t> reference;
  if (before != nullptr)
    reference = before->segment.end_ms;
  else if (!earlier.empty())
    reference = earlier.back().end_ms;
  const uint64_t start = last->segment.start_ms;
  // An overlap counts as a gap of 0. After speech ending at 20000, a phrase at 29000 stays and one
  // at 30000 is dropped; with no speech before it, it is dropped too.
  if (!reference || (start > *reference ? start - *reference : 0) >= kClosingGapMs)
    last->mark = DropReason::ClosingPhrase;
}

}  // namespace

JunkFilterResult filter_junk_segments(std::span<const TranscriptSegment> earlier,
                                      std::vector<TranscriptSegment> segments, bool is_last) {
  JunkFilterResult result;
  std::vector<Candidate> cands;
  cands.reserve(segments.size());
  for (TranscriptSegment& s : segments) {
    auto checked = check_line(text::decode_utf8(s.text));
    if (auto* reason = std::get_if<DropReason>(&checked)) {
      // s still has its incoming text here, since the cleaned text is assigned only after the
      // check passes.
      result.dropped.emplace_back(std::move(s), *reason);
      continue;
    }
    CheckedLine& line = std::get<CheckedLine>(checked);
    s.text = text::to_utf8(line.text);
    cands.push_back(Candidate{std::move(s), std::move(line.key), std::nullopt});
  }

  std::vector<std::u32string> earlier_keys;
  earlier_keys.reserve(earlier.size());
  for (const TranscriptSegment& e : earlier)
    earlier_keys.push_back(compare_key(text::decode_utf8(e.text)));

  mark_repeated_lines(cands, earlier_keys);
  mark_interjection_clusters(cands, earlier, earlier_keys);
  if (is_last) mark_closing_phrase(cands, earlier);

  for (Candidate& c : cands) {
    if (c.mark)
      result.dropped.emplace_back(std::move(c.segment), *c.mark);
    else
      result.kept.push_back(std::move(c.segment));
  }
  std::stable_sort(result.dropped.begin(), result.dropped.end(), [](const auto& a, const auto& b) {
    if (a.first.start_ms != b.first.start_ms) return a.first.start_ms < b.first.start_ms;
    return a.first.end_ms < b.first.end_ms;
  });
  return result;
}

}  // namespace corvale::transcript
