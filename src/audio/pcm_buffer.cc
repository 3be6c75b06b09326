#include "audio/pcm_buffer.h"

#include <cmath>
#include <cstring>

namespace corvale::audio {

namespace {

template <class T>
T load(const PcmBuffer& b, uint64_t f, uint32_t c) {
  T v;
  const auto* base = static_cast<const unsigned char*>(b.planar ? b.planes[c] : b.planes[0]);
  const uint64_t index = b.planar ? f : f * b.channels + c;
  std::memcpy(&v, base + index * sizeof(T), sizeof(T));
  return v;
}

}  // namespace

float pcm_sample(const PcmBuffer& b, uint64_t f, uint32_t c) {
  switch (b.type) {
    case SampleType::U8: return (static_cast<int>(load<uint8_t>(b, f, c)) - 128) * (1.0f / 128);
    case SampleType::S16: return load<int16_t>(b, f, c) * (1.0f / 32768);
    case SampleType::S32:
      return static_cast<float>(load<int32_t>(b, f, c)) * (1.0f / 2147483648.0f);
    case SampleType::S64:
      return static_cast<float>(static_cast<double>(load<int64_t>(b, f, c)) *
                                (1.0 / 9223372036854775808.0));
    case SampleType::F32: return load<float>(b, f, c);
    case SampleType::F64: return static_cast<float>(load<double>(b, f, c));
  }
  return 0;
}

bool pcm_all_finite(const PcmBuffer& b) {
  if (b.type != SampleType::F32 && b.type != SampleType::F64) return true;
  for (uint64_t f = 0; f < b.frames; ++f) {
    for (uint32_t c = 0; c < b.channels; ++c) {
      if (!std::isfinite(pcm_sample(b, f, c))) return false;
    }
  }
  return true;
}

uint64_t downmix_into(const PcmBuffer& b, std::deque<float>& out) {
  if (b.channels == 0) return 0;
  const float count = static_cast<float>(b.channels);
  for (uint64_t f = 0; f < b.frames; ++f) {
    float sum = 0;
    for (uint32_t c = 0; c < b.channels; ++c) sum += pcm_sample(b, f, c);
    out.push_back(sum / count);
  }
  return b.frames;
}

}  // namespace corvale::audio
