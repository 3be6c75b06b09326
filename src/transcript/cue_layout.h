// Wrapping and cutting a prepared subtitle text: the best two-line split of
// a span, the line layout of a span, and the points at which a text too long
// for one two-line cue is cut into chunks.
//
//   PreparedText p = prepare_cue_text(text, language_profile(tag));
//   std::vector<BreakPoint> cuts = chunk_split_points(p);
//   for (auto [a, b] : chunk_spans(p.size(), cuts)) show(layout_lines(p, a, b, true));
//
// Spans are character ranges [start, end) of `p.chars`; widths come from the
// prefix sums and the candidates of a span from two binary searches.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "transcript/cue_text.h"

namespace corvale::transcript {

// Cost of a line ending at a break of each rank.
inline constexpr uint64_t kLineCost[6] = {0, 6, 14, 30, 70, 150};
// Cost of a chunk ending at a break of each rank.
inline constexpr uint64_t kChunkCost[6] = {0, 40, 250, 300, 400, 600};

struct FitsOneLine {};
struct NoTwoLineSplit {};
struct TwoLineSplit {
  uint64_t cost = 0;
  BreakPoint at;
};
using TwoLineResult = std::variant<FitsOneLine, NoTwoLineSplit, TwoLineSplit>;

TwoLineResult best_two_line_split(const PreparedText& p, size_t start, size_t end);

// The span's display text, lines joined by a line feed: one line when it
// fits, two when forced or cheap enough, else filled line by line (a word
// wider than a line overflows).
std::string layout_lines(const PreparedText& p, size_t start, size_t end, bool force_two_lines);

// The characters start..end as text, trimmed of white space.
std::string span_text(const PreparedText& p, size_t start, size_t end);

// The spans between consecutive split points: 0..p1.pos, p1.pos + p1.skip..
// p2.pos, ..., pk.pos + pk.skip..n.
std::vector<std::pair<size_t, size_t>> chunk_spans(size_t n, const std::vector<BreakPoint>& splits);

// The break points at which a text that has no two-line split is cut into
// chunks of at most two lines each (a lone over-long word may still
// overflow), chosen by least total cost; empty when no cut helps.
std::vector<BreakPoint> chunk_split_points(const PreparedText& p);

}  // namespace corvale::transcript
