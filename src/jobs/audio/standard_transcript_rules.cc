#include "jobs/audio/standard_transcript_rules.h"

#include <utility>

#include "transcript/junk_filter.h"
#include "transcript/seam_check.h"
#include "transcript/segment_split.h"

namespace corvale::jobs {

std::vector<records::TranscriptSegment> StandardTranscriptRules::split_items(
    const records::TranscriptSegment& line) const {
  return transcript::audio_split_items(line);
}

OverlapVerdict StandardTranscriptRules::duplicates_overlapping_segment(
    std::span<const records::TranscriptSegment> tail,
    const records::TranscriptSegment& line) const {
  const transcript::SeamVerdict v = transcript::duplicates_overlapping_segment(tail, line);
  switch (v.kind) {
    case transcript::SeamVerdict::Kind::Keep: return {};
    case transcript::SeamVerdict::Kind::Duplicate: return {OverlapVerdict::Kind::Duplicate};
    case transcript::SeamVerdict::Kind::TrimPrefix:
      return {OverlapVerdict::Kind::TrimPrefix, v.byte_offset};
  }
  return {};
}

JunkFilterResult StandardTranscriptRules::filter_junk_segments(
    std::span<const records::TranscriptSegment> recent,
    std::vector<records::TranscriptSegment> lines, bool is_last) const {
  transcript::JunkFilterResult r =
      transcript::filter_junk_segments(recent, std::move(lines), is_last);
  JunkFilterResult out;
  out.kept = std::move(r.kept);
  out.removed.reserve(r.dropped.size());
  for (auto& [segment, reason] : r.dropped) out.removed.push_back(std::move(segment));
  return out;
}

const TranscriptRules& standard_transcript_rules() {
  static const StandardTranscriptRules rules;
  return rules;
}

}  // namespace corvale::jobs
