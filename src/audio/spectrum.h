// Spectrum512: the forward, unnormalised 512-point complex transform of one
// analysis frame, through FFmpeg's av_tx. The context is made once and used
// for every frame of a call.
//
//   Spectrum512 fft;
//   fft.input()[i] = {windowed[i], 0};   // positions 400..511 stay zero if unset
//   fft.transform();
//   float re = fft.output()[m].re;       // bin m is m × 31.25 Hz at 16 kHz
#pragma once  // Map: docs/architecture.md#audio

#include <array>
#include <cstddef>

struct AVTXContext;

namespace corvale::audio {

struct ComplexF {
  float re = 0;
  float im = 0;
};

class Spectrum512 {
 public:
  static constexpr size_t kSize = 512;

  // Aborts only if the library cannot make a transform of this size, which
  // it always can.
  Spectrum512();
  ~Spectrum512();
  Spectrum512(const Spectrum512&) = delete;
  Spectrum512& operator=(const Spectrum512&) = delete;

  std::array<ComplexF, kSize>& input() { return in_; }
  const std::array<ComplexF, kSize>& output() const { return out_; }

  // output[m] = sum over n of input[n] × e^(-2πi m n / 512).
  void transform();

 private:
  AVTXContext* ctx_ = nullptr;
  void (*fn_)(AVTXContext*, void*, void*, ptrdiff_t) = nullptr;
  alignas(64) std::array<ComplexF, kSize> in_{};
  alignas(64) std::array<ComplexF, kSize> out_{};
};

}  // namespace corvale::audio
