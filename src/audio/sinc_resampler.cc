#include "audio/sinc_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvale::audio {

namespace {

constexpr size_t kTaps = SincResampler::kTaps;
constexpr size_t kOver = SincResampler::kOversample;
constexpr size_t kChunk = SincResampler::kChunk;
// Input kept from earlier chunks: the filter of an output near the start of
// a chunk reaches at most kTaps / 2 + 2 samples back, plus the outputs the
// previous chunk could not complete.
constexpr size_t kHistory = 2 * kTaps;

double squared_blackman_harris(double z) {
  const double tau = 2 * std::numbers::pi;
  const double w = 0.35875 - 0.48829 * std::cos(tau * z) + 0.14128 * std::cos(2 * tau * z) -
                   0.01168 * std::cos(3 * tau * z);
  return w * w;
}

double sinc(double x) {
  if (x == 0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// The table position of entry (s, j): s / kOver + kTaps / 2 - 1 - j.
double table_offset(size_t s, size_t j) {
  return static_cast<double>(s) / kOver + kTaps / 2.0 - 1.0 - static_cast<double>(j);
}

// The window at every table entry. It does not depend on the rates, so it is
// computed once for the process (three cosines an entry were most of the
// cost of making a converter).
const std::vector<double>& window_table() {
  static const std::vector<double> window = [] {
    std::vector<double> w(kOver * kTaps);
    for (size_t s = 0; s < kOver; ++s) {
      for (size_t j = 0; j < kTaps; ++j) {
        w[s * kTaps + j] = squared_blackman_harris((table_offset(s, j) + kTaps / 2.0) / kTaps);
      }
    }
    return w;
  }();
  return window;
}

// table[s][j]: the filter at offset s / kOver + kTaps / 2 - 1 - j input
// samples, so that one row dotted with kTaps consecutive inputs gives the
// output at a time s / kOver past the input kTaps / 2 - 1 places into them.
std::vector<float> make_table(double cutoff) {
  const std::vector<double>& window = window_table();
  std::vector<double> raw(kOver * kTaps);
  double sum = 0;
  for (size_t s = 0; s < kOver; ++s) {
    for (size_t j = 0; j < kTaps; ++j) {
      const double u = table_offset(s, j);
      const double v = window[s * kTaps + j] * cutoff * sinc(cutoff * u);
      raw[s * kTaps + j] = v;
      sum += v;
    }
  }
  // Unity gain at zero frequency: every row sums to about kOver-th of the total.
  const double norm = sum / kOver;
  std::vector<float> table(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) table[i] = static_cast<float>(raw[i] / norm);
  return table;
}

float dot(const float* x, const float* h) {
  float acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < kTaps; i += 8) {
    for (size_t l = 0; l < 8; ++l) acc[l] += x[i + l] * h[i + l];
  }
  return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

float cubic(float x, float y0, float y1, float y2, float y3) {
  const float a0 = y1;
  const float a1 = -y0 / 3.0f - 0.5f * y1 + y2 - y3 / 6.0f;
  const float a2 = 0.5f * (y0 + y2) - y1;
  const float a3 = 0.5f * (y1 - y2) + (y3 - y0) / 6.0f;
  return ((a3 * x + a2) * x + a1) * x + a0;
}

}  // namespace

struct SincResampler::State {
  double step = 1;  // input samples per output sample
  size_t delay = 0;
  std::vector<float> table;
  // buffer[k + kHistory] is input sample k of the current chunk (k may be
  // negative down to -kHistory).
  std::vector<float> buffer = std::vector<float>(kHistory + kChunk, 0.0f);
  uint64_t produced = 0;  // outputs made so far
  uint64_t consumed = 0;  // input samples before the current chunk
};

SincResampler::SincResampler(uint32_t from_rate, uint32_t to_rate) : state_(new State) {
  const double ratio = static_cast<double>(to_rate) / from_rate;
  state_->step = static_cast<double>(from_rate) / to_rate;
  state_->delay = output_delay(from_rate, to_rate);
  state_->table = make_table(0.95 * std::min(1.0, ratio));
}

SincResampler::~SincResampler() = default;
SincResampler::SincResampler(SincResampler&&) noexcept = default;
SincResampler& SincResampler::operator=(SincResampler&&) noexcept = default;

size_t SincResampler::output_delay(uint32_t from_rate, uint32_t to_rate) {
  const double ratio = static_cast<double>(to_rate) / from_rate;
  return static_cast<size_t>(static_cast<double>(kTaps) * ratio * 0.5);
}

void SincResampler::process(std::span<const float> in, std::vector<float>& out) {
  State& st = *state_;
  std::copy(st.buffer.begin() + kChunk, st.buffer.end(), st.buffer.begin());
  std::copy_n(in.begin(), std::min(in.size(), kChunk), st.buffer.begin() + kHistory);
  if (in.size() < kChunk)
    std::fill(st.buffer.begin() + kHistory + in.size(), st.buffer.end(), 0.0f);

  const float* buf = st.buffer.data() + kHistory;
  const float* rows = st.table.data();
  const int64_t half = kTaps / 2;
  for (;;) {
    // Time of the next output in input samples from the chunk's start.
    const double t = (static_cast<double>(st.produced) - static_cast<double>(st.delay)) * st.step -
                     static_cast<double>(st.consumed);
    const double scaled = t * kOver;
    const double base = std::floor(scaled);
    // The last table point used is two past `base`; its filter reaches
    // kTaps / 2 samples past its own input position.
    if (static_cast<int64_t>(std::floor(t)) + half + 2 > static_cast<int64_t>(kChunk)) break;
    const int64_t g0 = static_cast<int64_t>(base) - 1;
    float y[4];
    for (int i = 0; i < 4; ++i) {
      const int64_t g = g0 + i;
      int64_t q = g / static_cast<int64_t>(kOver);
      int64_t s = g % static_cast<int64_t>(kOver);
      if (s < 0) {
        s += kOver;
        q -= 1;
      }
      y[i] = dot(buf + (q - half + 1), rows + s * kTaps);
    }
    out.push_back(cubic(static_cast<float>(scaled - base), y[0], y[1], y[2], y[3]));
    ++st.produced;
  }
  st.consumed += kChunk;
}

}  // namespace corvale::audio
