/*
 * Chooses line and chunk breaks for subtitle text by least cost over the prepared break points.
 * best_two_line_split prices one span; layout_lines turns its answer into display text, and
 * chunk_split_points prices its trial chunks with it, so both judge fit by one rule. chunk_spans
 * turns the chosen breaks into ranges for layout_lines. Breaks must be sorted by position; a
 * break's skip is the number of characters dropped there.
 */
#include "transcript/cue_layout.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>

#include "text/unicode.h"

namespace corvale::transcript {
namespace {

constexpr uint64_t kPenaltyBesideSentenceEnd = 150;
constexpr uint64_t kNodeCost = 100;
constexpr uint64_t kOverLongChunk = 10000;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Sums stick at kMax instead of wrapping, so a huge cost can never look cheap.
uint64_t add(uint64_t a, uint64_t b) { return a > kMax - b ? kMax : a + b; }

// The break points with start < pos < end.
std::span<const BreakPoint> candidates(const PreparedText& p, size_t start, size_t end) {
  // Searching from start + 1 leaves out a break at start itself, which would make an empty first
  // line.
  auto by_pos = [](const BreakPoint& b, size_t pos) { return b.pos < pos; };
  auto first = std::lower_bound(p.breaks.begin(), p.breaks.end(), start + 1, by_pos);
  auto last = std::lower_bound(first, p.breaks.end(), end, by_pos);
  return {first, last};
}

}  // namespace

TwoLineResult best_two_line_split(const PreparedText& p, size_t start, size_t end) {
  const uint64_t max = p.profile.max_line_width;
  const uint64_t w = p.width(start, end);
  if (w <= max) return FitsOneLine{};
  // Characters skipped at the break count in w but in neither line, so a span slightly wider than
  // two lines may still split.
  if (w > 2 * max + 2) return NoTwoLineSplit{};
  const std::span<const BreakPoint> cands = candidates(p, start, end);
  const bool sentence_end =
      std::any_of(cands.begin(), cands.end(), [](const BreakPoint& b) { return b.rank == 0; });
  std::optional<TwoLineSplit> best;
  for (const BreakPoint& b : cands) {
    const uint64_t w1 = p.width(start, b.pos);
    const uint64_t w2 = p.width(b.pos + b.skip, end);
    if (w1 > max || w2 > max) continue;
    // A longer lower line is preferred: widths 10 and 14 cost 2, while 14 and 10 cost 8.
    const uint64_t balance = w2 >= w1 ? (w2 - w1) / 2 : (w1 - w2) * 2;
    // With a sentence end among the candidates, even one that does not fit, a rank 2 break costs
    // at least 14 + 150 = 164. Unless two lines are forced, that is over the limit of 150 in
    // layout_lines, which then fills line by line.
    const uint64_t cost =
        balance + kLineCost[b.rank] + (b.rank > 1 && sentence_end ? kPenaltyBesideSentenceEnd : 0);
    if (!best || cost < best->cost) best = TwoLineSplit{cost, b};
  }
  if (!best) return NoTwoLineSplit{};
  return *best;
}

std::string span_text(const PreparedText& p, size_t start, size_t end) {
  const std::u32string_view span = std::u32string_view(p.chars).substr(start, end - start);
  return text::to_utf8(text::trim_white_space(span));
}

std::string layout_lines(const PreparedText& p, size_t start, size_t end, bool force_two_lines) {
  const TwoLineResult r = best_two_line_split(p, start, end);
  if (std::holds_alternative<FitsOneLine>(r)) return span_text(p, start, end);
  std::vector<std::string> lines;
  if (const auto* split = std::get_if<TwoLineSplit>(&r);
      split && (force_two_lines || split->cost < kLineCost[5])) {
    lines = {span_text(p, start, split->at.pos), span_text(p, split->at.pos + split->at.skip, end)};
  } else {
    const uint64_t max = p.profile.max_line_width;
    size_t cur = start;
    while (cur < end) {
      const std::span<const BreakPoint> cands = candidates(p, cur, end);
      if (p.width(cur, end) <= max || cands.empty()) {
        lines.push_back(span_text(p, cur, end));
        break;
      }
      const BreakPoint* chosen = nullptr;
      uint64_t chosen_cost = 0;
      for (const BreakPoint& b : cands) {
        const uint64_t w = p.width(cur, b.pos);
        if (w > max) continue;
        // Unused width counts double: with max 42, a rank 0 break at width 30 costs 24 and beats a
        // rank 3 break at width 40, which costs 34.
        const uint64_t cost = 2 * (max - w) + kLineCost[b.rank];
        if (!chosen || cost < chosen_cost) {
          chosen = &b;
          chosen_cost = cost;
        }
      }
      // The earliest break keeps the overflow smallest, and lying after cur it also keeps the loop
      // moving.
      if (!chosen) chosen = &cands.front();  // nothing fits: the line overflows
      lines.push_back(span_text(p, cur, chosen->pos));
      cur = chosen->pos + chosen->skip;
    }
  }
  std::string out;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// With n = 10 and one split at pos 4 with skip 1, the spans are (0, 4) and (5, 10); without
// splits, the whole text.
std::vector<std::pair<size_t, size_t>> chunk_spans(size_t n,
                                                   const std::vector<BreakPoint>& splits) {
  std::vector<std::pair<size_t, size_t>> spans;
  size_t from = 0;
  for (const BreakPoint& b : splits) {
    spans.emplace_back(from, b.pos);
    from = b.pos + b.skip;
  }
  spans.emplace_back(from, n);
  return spans;
}

// Shortest path over the nodes: best[k] is the least cost of cutting the text up to node k, and
// previous[k] is the node where its last chunk starts.
std::vector<BreakPoint> chunk_split_points(const PreparedText& p) {
  const std::vector<BreakPoint>& b = p.breaks;
  const size_t nodes = b.size() + 2;  // text start, every break, text end
  const uint64_t m = p.profile.max_line_width;
  const uint64_t two_lines = 2 * m;
  auto chunk_start = [&](size_t j) { return j == 0 ? size_t{0} : b[j - 1].pos + b[j - 1].skip; };
  auto chunk_end = [&](size_t k) { return k <= b.size() ? b[k - 1].pos : p.size(); };

  std::vector<uint64_t> best(nodes, kMax);
  std::vector<bool> reached(nodes, false);
  std::vector<size_t> previous(nodes, 0);
  best[0] = 0;
  reached[0] = true;
  for (size_t k = 1; k < nodes; ++k) {
    const uint64_t node_cost = k <= b.size() ? kNodeCost + kChunkCost[b[k - 1].rank] : kNodeCost;
    const size_t end = chunk_end(k);
    for (size_t j = k; j-- > 0;) {
      const size_t start = chunk_start(j);
      if (!reached[j] || end <= start) continue;
      const uint64_t w = p.width(start, end);
      const TwoLineResult r = best_two_line_split(p, start, end);
      uint64_t candidate = 0;
      if (std::holds_alternative<NoTwoLineSplit>(r)) {
        // Starts move backwards, so spans only widen: past the two-line limit no earlier start can
        // fit, while below it one still may. Only neighbouring nodes may form an over-long chunk,
        // since nothing inside could cut it.
        if (j + 1 < k) {
          if (w <= two_lines + 2) continue;
          break;
        }
        candidate = add(add(add(best[j], w), kOverLongChunk), node_cost);
      } else {
        // Slack is squared, so evenly filled chunks win: with two_lines 84, width 42 costs 21 and
        // width 84 nothing.
        const uint64_t gap = two_lines > w ? two_lines - w : 0;
        uint64_t fill = gap * gap / (two_lines == 0 ? 1 : two_lines);
        if (const auto* split = std::get_if<TwoLineSplit>(&r)) fill = add(fill, split->cost);
        candidate = add(add(best[j], fill), node_cost);
      }
      if (!reached[k] || candidate < best[k]) {
        best[k] = candidate;
        reached[k] = true;
        previous[k] = j;
      }
    }
  }
  std::vector<BreakPoint> splits;
  // An empty text never reaches its end node and so gets no splits.
  if (!reached[nodes - 1]) return splits;
  for (size_t k = previous[nodes - 1]; k != 0; k = previous[k]) splits.push_back(b[k - 1]);
  std::reverse(splits.begin(), splits.end());
  return splits;
}

}  // namespace corvale::transcript
