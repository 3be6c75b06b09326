/*
 * Turns plain values into the audio stream's focus, pace, thread and parallel choices, without
 * state or input and output of its own.
 */
#include "worker/media_supervisor/stream_rules.h"

namespace corvale::worker {

using resources_budget::PaceMode;

bool is_gpu_provider(std::string_view provider) {
  return provider == "vulkan" || (provider.size() >= 5 && provider.starts_with("metal"));
}

bool is_focus_media(std::optional<int64_t> media_id, int64_t focus_media_id) {
  if (!media_id) return focus_media_id <= 0;
  return focus_media_id >= 1 && focus_media_id == *media_id;
}

// The order decides: power saving wins even over the focus media, and level 2 gives Max only to
// focus or fast work.
PaceMode stream_pace_mode(uint8_t budget_level, bool power_saving, bool is_focus, bool fast) {
  if (budget_level == 0 || power_saving) return PaceMode::Quiet;
  if (!is_focus && !fast) return PaceMode::Quiet;
  return budget_level >= 2 ? PaceMode::Max : PaceMode::Normal;
}

uint64_t stream_parallel(PaceMode mode, bool on_gpu) {
  return mode == PaceMode::Max && on_gpu ? 3 : 1;
}

ChunkThreadQuery chunk_thread_query(bool is_focus, bool on_gpu, bool slow) {
  return ChunkThreadQuery{is_focus ? 1u : 0u, on_gpu, slow};
}

// Strictly more than 3/4: for 1000 ms of audio, 750 ms is not slow (3000 against 3000), 751 ms is
// (3004).
bool chunk_was_slow(uint64_t recognition_ms, uint64_t audio_ms) {
  // 128-bit products: both values come from an untrusted chunk.
  return static_cast<unsigned __int128>(recognition_ms) * 4 >
         static_cast<unsigned __int128>(audio_ms) * 3;
}

}  // namespace corvale::worker
