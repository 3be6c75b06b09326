// PcmBuffer: a view of one decoded buffer (the library's own sample memory
// or a test's), and the two operations the decoder runs on it before its
// samples join the stream: the finiteness check and the down-mix to mono.
//
// Sample values map to single precision as the decoding library converts
// them: unsigned 8-bit (v - 128) / 128, signed 16/32/64-bit v / 2^(bits-1),
// floating point as is.
#pragma once  // Map: docs/architecture.md#audio

#include <cstdint>
#include <deque>
#include <vector>

namespace corvale::audio {

enum class SampleType : uint8_t { U8, S16, S32, S64, F32, F64 };

struct PcmBuffer {
  uint32_t rate = 0;
  uint32_t channels = 0;
  uint64_t frames = 0;  // complete frames held (also the buffer's capacity)
  SampleType type = SampleType::F32;
  bool planar = false;
  // Interleaved: one plane of frames × channels samples. Planar: one plane
  // of `frames` samples per channel, in channel order. Valid until the
  // source that made the view moves on.
  std::vector<const void*> planes;
};

// Sample `c` of frame `f` in single precision.
float pcm_sample(const PcmBuffer& b, uint64_t f, uint32_t c);

// Whether every sample of every frame is finite (always for integer types).
bool pcm_all_finite(const PcmBuffer& b);

// Appends one mono sample per frame: the single-precision sum of the frame's
// samples in channel order divided by the buffer's own channel count.
// Returns the number of samples appended. A buffer without channels adds
// nothing.
uint64_t downmix_into(const PcmBuffer& b, std::deque<float>& out);

}  // namespace corvale::audio
