// The chunk rules: the line check on every line of a recognised chunk, then
// the rules that need several lines: the same line repeated, clusters of
// interjections, and a lone closing greeting at the very end of the file.
//
//   JunkFilterResult r = filter_junk_segments(earlier, std::move(lines), chunk.is_last);
//   store(r.kept);
//
// `earlier` is the speech already stored for the preceding chunks, in start
// order; it counts towards repeats and clusters but is never dropped.
// Segment times and confidences are never changed, only texts.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "records/transcript_segment.h"
#include "transcript/line_check.h"

namespace corvale::transcript {

using records::TranscriptSegment;

struct JunkFilterResult {
  // Survivors in input order, with their cleaned texts.
  std::vector<TranscriptSegment> kept;
  // Dropped lines with why, by start then end (stable): a line the line
  // check refused carries its text as it came in, any other its cleaned text.
  std::vector<std::pair<TranscriptSegment, DropReason>> dropped;
};

JunkFilterResult filter_junk_segments(std::span<const TranscriptSegment> earlier,
                                      std::vector<TranscriptSegment> segments, bool is_last);

}  // namespace corvale::transcript
