#include "worker/media_runner/decode_thread.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include "audio/chunker.h"
#include "records/media_fault.h"
#include "scan/file_stamp.h"

namespace corvale::worker {

audio::AudioError duration_overflow_error() {
  return audio::AudioError::invalid("duration overflow");
}

namespace {

constexpr uint64_t kSamplesPerMs = 16;

bool valid_block(const std::vector<float>& block) {
  if (block.empty() || block.size() > kMaxDecoderBlock) return false;
  return std::all_of(block.begin(), block.end(), [](float s) { return std::isfinite(s); });
}

records::media::Failed decode_failure(const audio::AudioError& e) {
  return media_failure(records::media::kDecode, audio::to_string(e));
}

// Reads until more than a window is queued or the input ends; a failure is
// the slot to post instead.
std::optional<records::media::Failed> fill_queue(DecodeState& state) {
  while (!state.end_of_input && state.queue.size() <= kWindowLimitSamples) {
    auto block = state.decoder->read_block();
    if (!block.ok()) return decode_failure(block.error());
    if (!*block) {
      state.end_of_input = true;
      break;
    }
    if (!valid_block(**block)) {
      return decode_failure(audio::AudioError::invalid("invalid decoder block"));
    }
    state.queue.insert(state.queue.end(), (*block)->begin(), (*block)->end());
  }
  return std::nullopt;
}

// The next slot from the queued samples (steps 4 to 6).
StreamSlot cut_window(DecodeState& state, int64_t task_id) {
  const size_t len = state.queue.size();
  if (len == 0) return records::media::Eof{task_id, state.index};
  size_t cut = len;
  size_t take = len;
  if (len > kWindowLimitSamples) {
    auto point = audio::chunk_cut_point(state.queue);
    if (!point.ok()) return decode_failure(point.error());
    cut = *point;
    take = std::min(cut + kOverlapSamples, len);
  }
  uint64_t end = 0;
  if (__builtin_add_overflow(state.consumed, static_cast<uint64_t>(take), &end)) {
    return decode_failure(duration_overflow_error());
  }
  ChunkWindow window{
      std::vector<float>(state.queue.begin(), state.queue.begin() + static_cast<ptrdiff_t>(take)),
      state.index,
      state.consumed / kSamplesPerMs,
      end / kSamplesPerMs,
      (state.consumed + cut) / kSamplesPerMs,
      len <= kWindowLimitSamples,
  };
  state.queue.erase(state.queue.begin(), state.queue.begin() + static_cast<ptrdiff_t>(cut));
  state.consumed += cut;
  return window;
}

}  // namespace

void run_decode_thread(DecodeState state, std::shared_ptr<AsrPool> pool,
                       std::shared_ptr<const StreamContext> context, uint64_t generation) {
  for (;;) {
    {
      AsrPoolLock lock(pool->mutex);
      pool->changed.wait(lock, [&] {
        return pool->stop || pool->generation != generation ||
               pool->decoded.size() < kSlotsAhead;
      });
      if (pool->stop || pool->generation != generation) return;
    }

    StreamSlot slot;
    if (auto same = scan::ensure_file_unchanged(context->path, context->stamp); !same.ok()) {
      slot = media_failure("file_changed", scan::to_string(same.error()));
    } else if (auto failed = fill_queue(state)) {
      slot = std::move(*failed);
    } else {
      slot = cut_window(state, context->task_id);
    }

    const bool window = std::holds_alternative<ChunkWindow>(slot);
    post_stream_slot(*pool, generation, state.index, std::move(slot));
    if (!window) return;
    ++state.index;
  }
}

}  // namespace corvale::worker
