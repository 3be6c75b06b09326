// chunk_sidecar_cues: the cues of a user's subtitle file as chunk windows
// shaped like the speech pipeline's audio chunks, so they are stored the same
// way: each window is cut between 23 and 29 s after its start, carries a
// 1,000 ms tail past its cut, and holds at most 200 cues.
//
// The cues are first made well-formed: stably sorted by (start, end); texts
// cut to 16,000 bytes on a character boundary; starts raised to the previous
// kept cue's end; ends not after their start moved to start + 300 ms; and a
// cue starting less than 23,000 ms after the kept cue 200 places back merged
// into the last kept cue (text joined by a space, again cut to 16,000 bytes,
// the later end kept). The total is the last end or the duration, whichever
// is larger, at least 1,000 ms.
//
//   for (const SidecarChunk& w : chunk_sidecar_cues(cues, std::nullopt)) ...
#pragma once  // Map: docs/architecture.md#audio

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/sidecar/subtitle_parse.h"

namespace corvale::audio {

constexpr size_t kMaxCueTextBytes = 16000;

struct SidecarChunk {
  std::vector<Cue> cues;
  uint64_t start_ms = 0;      // the previous window's owned end; 0 for the first
  uint64_t owned_end_ms = 0;  // the cut; the next window starts here
  uint64_t end_ms = 0;        // owned_end_ms + 1,000, or owned_end_ms for the last
  bool is_last = false;
  friend bool operator==(const SidecarChunk&, const SidecarChunk&) = default;
};

// At least one window; exactly the last has is_last. The owned parts tile
// 0..total without gaps. A total of at most 30,000 ms (before the 1,000 ms
// minimum) with at most 200 cues is one window.
std::vector<SidecarChunk> chunk_sidecar_cues(std::span<const Cue> cues,
                                             std::optional<uint64_t> duration_ms);

}  // namespace corvale::audio
