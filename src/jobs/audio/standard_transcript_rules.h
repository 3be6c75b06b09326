// The transcript rules the program commits chunks with: the segment split,
// seam check and chunk rules of the transcript module behind the
// TranscriptRules interface of the chunk commit.
//
//   commit_chunk(storage, lease, processor, now, std::move(chunk), standard_transcript_rules());
#pragma once

#include "jobs/audio/transcript_rules.h"

namespace corvale::jobs {

class StandardTranscriptRules : public TranscriptRules {
 public:
  std::vector<records::TranscriptSegment> split_items(
      const records::TranscriptSegment& line) const override;
  OverlapVerdict duplicates_overlapping_segment(
      std::span<const records::TranscriptSegment> tail,
      const records::TranscriptSegment& line) const override;
  JunkFilterResult filter_junk_segments(std::span<const records::TranscriptSegment> recent,
                                        std::vector<records::TranscriptSegment> lines,
                                        bool is_last) const override;
};

// One shared instance; the rules hold no state.
const TranscriptRules& standard_transcript_rules();

}  // namespace corvale::jobs
