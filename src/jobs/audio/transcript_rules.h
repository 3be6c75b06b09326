// The text rules a recognised chunk passes before it is stored: long lines
// are split at their punctuation, lines that repeat the previous chunk's
// overlap tail are dropped or trimmed, and junk lines are removed. The chunk
// commit (chunk_commit.h) reaches them only through this interface, so the
// rules themselves live with the audio code and tests can hand in simple
// ones of their own.
//
//   class MyRules : public TranscriptRules { ... };
//   auto kept = rules.drop_overlap_duplicates(previous_tail, std::move(lines));
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "records/transcript_segment.h"

namespace corvale::jobs {

// What a line is against the previous chunk's overlap tail.
struct OverlapVerdict {
  enum class Kind { Keep, Duplicate, TrimPrefix };
  Kind kind = Kind::Keep;
  size_t byte_offset = 0;  // TrimPrefix: the line's text keeps its bytes from here on
  friend bool operator==(const OverlapVerdict&, const OverlapVerdict&) = default;
};

struct JunkFilterResult {
  std::vector<records::TranscriptSegment> kept;
  std::vector<records::TranscriptSegment> removed;
};

class TranscriptRules {
 public:
  virtual ~TranscriptRules() = default;

  // One line as one or more shorter lines, in order.
  virtual std::vector<records::TranscriptSegment> split_items(
      const records::TranscriptSegment& line) const = 0;

  // Keep, Duplicate (an overlapping tail line already holds the line), or
  // TrimPrefix (the line begins with the end of an overlapping tail line).
  virtual OverlapVerdict duplicates_overlapping_segment(
      std::span<const records::TranscriptSegment> tail,
      const records::TranscriptSegment& line) const = 0;

  // The chunk's lines split into kept and removed, given the speech of the
  // three preceding chunks and whether this chunk ends the stream.
  virtual JunkFilterResult filter_junk_segments(std::span<const records::TranscriptSegment> recent,
                                                std::vector<records::TranscriptSegment> lines,
                                                bool is_last) const = 0;

  // Asks duplicates_overlapping_segment for each line in order: a duplicate
  // is dropped; a trimmed line keeps its text from the offset on and is
  // dropped when nothing is left; any other line stays as it is.
  virtual std::vector<records::TranscriptSegment> drop_overlap_duplicates(
      std::span<const records::TranscriptSegment> tail,
      std::vector<records::TranscriptSegment> lines) const;
};

}  // namespace corvale::jobs
