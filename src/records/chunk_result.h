// ChunkResult: what one recognised chunk of an audio track yields -- its place
// in the track, the lines recognised in its own part, the lines that straddle
// its cut, its voice measurements and the intervals that hold sound
// (ActivitySpan). The media worker sends it inside its `Chunk` reply.
//
// JSON form: an object with the ten keys in declaration order; lists as arrays
// (segments as in transcript_segment.h, `acoustic` as in acoustic_features.h,
// spans as {"start_ms":0,"end_ms":480}). Reading takes the object (keys in any
// order, unknown keys skipped, a repeated key refused, every field required)
// or an array of the ten values. The reader checks none of the chunk
// invariants; the chunk commit does.
#pragma once

#include <cstdint>
#include <vector>

#include "json/json.h"
#include "records/acoustic_features.h"
#include "records/transcript_segment.h"

namespace corvale::records {

// One interval of a chunk that holds sound, in ms from the chunk's first sample.
struct ActivitySpan {
  uint64_t start_ms = 0;
  uint64_t end_ms = 0;
  friend bool operator==(const ActivitySpan&, const ActivitySpan&) = default;
};
CORVALE_JSON_RECORD(ActivitySpan, "ActivitySpan", CORVALE_FIELD(start_ms), CORVALE_FIELD(end_ms));

struct ChunkResult {
  uint64_t index = 0;         // position in the stream, from 0
  uint64_t start_ms = 0;      // ms from the start of the track
  uint64_t end_ms = 0;        // end of the audio heard
  uint64_t owned_end_ms = 0;  // the cut; the next chunk starts here
  bool is_last = false;
  std::vector<TranscriptSegment> speech;        // cut at owned_end_ms
  std::vector<TranscriptSegment> overlap_tail;  // lines straddling the cut, whole
  AcousticFeatures acoustic;                    // of start_ms..owned_end_ms
  std::vector<ActivitySpan> activity;           // empty: the chunk is silent
  uint64_t elapsed_ms = 0;                      // 0 when recognition did not run
  friend bool operator==(const ChunkResult&, const ChunkResult&) = default;
};
CORVALE_JSON_RECORD(ChunkResult, "ChunkResult", CORVALE_FIELD(index), CORVALE_FIELD(start_ms),
                    CORVALE_FIELD(end_ms), CORVALE_FIELD(owned_end_ms), CORVALE_FIELD(is_last),
                    CORVALE_FIELD(speech), CORVALE_FIELD(overlap_tail), CORVALE_FIELD(acoustic),
                    CORVALE_FIELD(activity), CORVALE_FIELD(elapsed_ms));

}  // namespace corvale::records
