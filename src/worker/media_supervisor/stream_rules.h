// The pure decisions of the audio stream (audio_stream.h): which provider
// counts as a GPU, whether the job's media is the focus, the pace mode, the
// chunk request's thread and parallel counts, and the slow-chunk test.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <optional>
#include <string_view>

#include "resources_budget/pacing.h"

namespace corvale::worker {

// Exactly "vulkan", or "metal" followed by anything (five characters or
// more beginning with "metal").
bool is_gpu_provider(std::string_view provider);

// With the file's media item (none: no file row) and the budget's focus
// media id (0 or less: none): a file without a row is the focus exactly when
// no focus is set; otherwise its media must be the focus.
bool is_focus_media(std::optional<int64_t> media_id, int64_t focus_media_id);

// Quiet when the budget level is 0 or power saving is on; otherwise, for the
// focus media or a wanted one, the level (1 normal, 2 max); else quiet.
resources_budget::PaceMode stream_pace_mode(uint8_t budget_level, bool power_saving, bool is_focus,
                                            bool fast);

// The `parallel` of a chunk request: 3 in max pace on a GPU, else 1.
uint64_t stream_parallel(resources_budget::PaceMode mode, bool on_gpu);

// The arguments of the budget's worker_thread_count for a chunk request:
// a quarter of the processors, half for the focus media; two (serial) on a
// GPU; the wide quiet count after a slow chunk.
struct ChunkThreadQuery {
  unsigned share = 0;
  bool serial = false;
  bool wide = false;
};
ChunkThreadQuery chunk_thread_query(bool is_focus, bool on_gpu, bool slow);

// A processor chunk is slow when its recognition took more than 3/4 of its
// audio length, compared exactly.
bool chunk_was_slow(uint64_t recognition_ms, uint64_t audio_ms);

}  // namespace corvale::worker
