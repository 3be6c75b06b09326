// The seam check between neighbouring chunks: windows overlap by a second,
// so a line may repeat text already recognised at the end of the preceding
// chunk. Such a line is dropped, or its repeated opening is cut off.
//
//   SeamVerdict v = duplicates_overlapping_segment(previous_tail, line);
//   lines = drop_overlap_duplicates(previous_tail, std::move(lines));
//
// Only reference lines that overlap the line in time (strictly: touching
// ends do not count) are compared, on comparison keys, in time linear in
// the key lengths.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "records/transcript_segment.h"

namespace corvale::transcript {

using records::TranscriptSegment;

struct SeamVerdict {
  enum class Kind { Keep, Duplicate, TrimPrefix };
  Kind kind = Kind::Keep;
  // TrimPrefix: the text keeps its bytes from here on; always a character
  // boundary of the segment's text, and may be its whole length.
  size_t byte_offset = 0;
  friend bool operator==(const SeamVerdict&, const SeamVerdict&) = default;
};

SeamVerdict duplicates_overlapping_segment(std::span<const TranscriptSegment> reference,
                                           const TranscriptSegment& segment);

// Each segment in order: Duplicate drops it, TrimPrefix cuts its text (and
// drops it when nothing is left), Keep leaves it. Times never change.
std::vector<TranscriptSegment> drop_overlap_duplicates(std::span<const TranscriptSegment> reference,
                                                       std::vector<TranscriptSegment> segments);

}  // namespace corvale::transcript
