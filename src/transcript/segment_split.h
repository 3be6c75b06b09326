// Cuts one recognised segment longer than 30 characters into sentence-sized
// segments and shares its time span among them by character count.
//
//   for (TranscriptSegment& piece : audio_split_items(segment)) ...
//
// A segment that is short, has no usable time span (start at or after end,
// or less than 400 ms per piece), or does not yield at least two pieces
// comes back alone and unchanged (its text not even trimmed). Pieces carry
// the segment's confidence and last at least 1 ms each.
#pragma once

#include <vector>

#include "records/transcript_segment.h"

namespace corvale::transcript {

std::vector<records::TranscriptSegment> audio_split_items(
    const records::TranscriptSegment& segment);

}  // namespace corvale::transcript
