/*
 * Runs a chunk's lines one by one past the virtual duplicate check and collects the survivors in
 * their original order; what counts as a repeat is the subclass's decision.
 */
#include "jobs/audio/transcript_rules.h"

#include <utility>

namespace corvale::jobs {

std::vector<records::TranscriptSegment> TranscriptRules::drop_overlap_duplicates(
    std::span<const records::TranscriptSegment> tail,
    std::vector<records::TranscriptSegment> lines) const {
  std::vector<records::TranscriptSegment> out;
  out.reserve(lines.size());
  for (records::TranscriptSegment& line : lines) {
    const OverlapVerdict verdict = duplicates_overlapping_segment(tail, line);
    if (verdict.kind == OverlapVerdict::Kind::Duplicate) continue;
    if (verdict.kind == OverlapVerdict::Kind::TrimPrefix) {
      // An offset past the end would make erase throw std::out_of_range.
      if (verdict.byte_offset >= line.text.size()) continue;
      line.text.erase(0, verdict.byte_offset);
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace corvale::jobs
