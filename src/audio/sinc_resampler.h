// SincResampler: a fixed-ratio, one-channel, band-limited sinc converter that
// always takes input in chunks of 1,024 samples.
//
// Settings (fixed): 256 taps; cutoff 0.95 of the lower of the two Nyquist
// frequencies; the windowed sinc (squared Blackman-Harris window) is
// tabulated 256 times oversampled, and an output between two table
// positions is the cubic interpolation of the four filter outputs around it.
//
// The converter's output is delayed by exactly `output_delay(from, to)`
// samples: output n stands for input time (n - delay) × from / to. Callers
// drop that many outputs at the start to line the output up with the input,
// and flush the tail by feeding zero chunks.
//
//   SincResampler r(44100, 16000);
//   std::vector<float> out;
//   r.process(chunk_of_1024, out);   // appends about 1024 × 16000 / 44100 samples
#pragma once  // Map: docs/architecture.md#audio

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace corvale::audio {

class SincResampler {
 public:
  static constexpr size_t kChunk = 1024;
  static constexpr size_t kTaps = 256;
  static constexpr size_t kOversample = 256;

  // Both rates above 0.
  SincResampler(uint32_t from_rate, uint32_t to_rate);
  ~SincResampler();
  SincResampler(SincResampler&&) noexcept;
  SincResampler& operator=(SincResampler&&) noexcept;

  // Converts one chunk; `in` holds exactly kChunk samples. Appends the
  // outputs that chunk completes to `out`.
  void process(std::span<const float> in, std::vector<float>& out);

  // trunc(kTaps × (to / from) × 0.5): 46 from 44,100 Hz to 16,000 Hz.
  static size_t output_delay(uint32_t from_rate, uint32_t to_rate);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvale::audio
