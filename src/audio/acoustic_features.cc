/*
 * Measures speech-related properties of 16 kHz mono samples and finds the stretches that are not
 * silent. measure_acoustic_features cuts the input into overlapping frames, removes each frame's
 * mean, and passes the louder ones to yin_pitch and spectral_shape, whose results it averages.
 * detect_activity_spans works apart from that, on raw samples in blocks that do not overlap, and
 * shares only the silence level.
 */
#include "audio/acoustic_features.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "audio/spectrum.h"

namespace corvale::audio {

namespace {

// At 16 kHz a frame is 25 ms and a hop 10 ms. The lags 26 to 228 correspond to pitches from about
// 615 Hz down to 70 Hz.
constexpr size_t kFrame = 400;
constexpr size_t kHop = 160;
constexpr size_t kMaxLag = 228;
// Keeps the furthest read inside the frame: index 171 + lag 228 = 399.
constexpr size_t kYinWindow = kFrame - kMaxLag;  // 172
constexpr size_t kMinLag = 26;
constexpr double kYinThreshold = 0.12;
constexpr float kSilenceRms = 0.0001f;
constexpr float kWhisperRms = 0.03f;
constexpr float kMinVoicing = 0.2f;
constexpr double kSampleRate = 16000;
constexpr float kBinHz = 31.25f;
constexpr size_t kCentroidLast = 256;
constexpr size_t kTiltFirst = 4;   // 125 Hz, the first bin at or above 100 Hz
constexpr size_t kTiltLast = 240;  // 7,500 Hz

float condition(float x) {
  // Clamping alone would let NaN through, and one NaN would spoil every sum it enters.
  if (!std::isfinite(x)) return 0.0f;
  return std::clamp(x, -1.0f, 1.0f);
}

// The Hann window 0.5 - 0.5 cos(2π i / 399), in single precision.
const std::array<float, kFrame>& hann() {
  static const std::array<float, kFrame> w = [] {
    std::array<float, kFrame> out{};
    for (size_t i = 0; i < kFrame; ++i) {
      out[i] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) /
                                      static_cast<float>(kFrame - 1));
    }
    return out;
  }();
  return w;
}

// YIN on a mean-removed frame: the pitch in Hz, or a negative value when the
// frame is unvoiced.
double yin_pitch(const std::array<float, kFrame>& b) {
  std::array<double, kMaxLag + 1> c{};
  double cumulative = 0;
  for (size_t tau = 1; tau <= kMaxLag; ++tau) {
    double d = 0;
    for (size_t i = 0; i < kYinWindow; ++i) {
      const double diff = static_cast<float>(b[i] - b[i + tau]);
      d += diff * diff;
    }
    cumulative += d;
    // Divides the difference at this lag by the mean difference over lags 1 to tau, so the
    // threshold does not depend on loudness. A frame with no differences gets 1.0, which reads as
    // unvoiced and avoids dividing by zero.
    c[tau] = cumulative <= 1e-20 ? 1.0 : d * static_cast<double>(tau) / cumulative;
  }
  size_t tau = 0;
  // Takes the first lag under the threshold rather than the lowest value overall, because
  // multiples of the true period dip as well. The loop after it then walks down to the bottom of
  // that dip.
  for (size_t t = kMinLag; t < kMaxLag; ++t) {
    if (c[t] < kYinThreshold) {
      tau = t;
      break;
    }
  }
  if (tau == 0) return -1;
  while (tau < kMaxLag - 1 && c[tau + 1] < c[tau]) ++tau;
  // tau lies between 26 and 227 here, so both neighbours exist.
  const double a = c[tau - 1], m = c[tau], e = c[tau + 1];
  const double k = a - 2 * m + e;
  // Places the minimum of a parabola through the three points. Values 0.3, 0.1, 0.2 give k = 0.3
  // and a shift of 0.05 / 0.3 = 0.17, so lag 100 becomes 100.17, or about 159.7 Hz.
  const double shift = std::abs(k) > 1e-12 ? std::clamp((a - e) * 0.5 / k, -1.0, 1.0) : 0.0;
  return kSampleRate / (static_cast<double>(tau) + shift);
}

struct SpectralShape {
  bool has_centroid = false;
  float centroid = 0;
  bool has_tilt = false;
  float tilt = 0;
};

SpectralShape spectral_shape(Spectrum512& fft, const std::array<float, kFrame>& b) {
  const auto& w = hann();
  auto& in = fft.input();
  for (size_t i = 0; i < kFrame; ++i) in[i] = {b[i] * w[i], 0.0f};
  // The transform object is reused between frames, so the tail must be zeroed each time.
  for (size_t i = kFrame; i < Spectrum512::kSize; ++i) in[i] = {0.0f, 0.0f};
  fft.transform();
  const auto& out = fft.output();

  SpectralShape shape;
  float mag_sum = 0, weighted = 0;
  for (size_t m = 1; m <= kCentroidLast; ++m) {
    const float mag = std::hypot(out[m].re, out[m].im);
    mag_sum += mag;
    weighted += static_cast<float>(m) * kBinHz * mag;
  }
  if (mag_sum > 0) {
    shape.has_centroid = true;
    shape.centroid = weighted / mag_sum;
  }

  // Sums for a least-squares line of level in dB against log2 of frequency, whose slope is
  // therefore in dB per octave: power falling to a quarter with each doubling gives about -6.
  float sx = 0, sy = 0, sxy = 0, sxx = 0;
  const float n = static_cast<float>(kTiltLast - kTiltFirst + 1);
  for (size_t m = kTiltFirst; m <= kTiltLast; ++m) {
    const float x = std::log2(static_cast<float>(m) * kBinHz / 1000.0f);
    const float power = out[m].re * out[m].re + out[m].im * out[m].im;
    // The floor of -120 dB keeps the logarithm finite for an empty bin.
    const float y = 10.0f * std::log10(std::max(power, 1e-12f));
    sx += x;
    sy += y;
    sxy += x * y;
    sxx += x * x;
  }
  const float denominator = n * sxx - sx * sx;
  if (denominator > 0) {
    shape.has_tilt = true;
    shape.tilt = (n * sxy - sx * sy) / denominator;
  }
  return shape;
}

}  // namespace

records::AcousticFeatures measure_acoustic_features(std::span<const float> samples) {
  records::AcousticFeatures out;
  if (samples.empty()) return out;
  const size_t n = samples.size();

  double sum_squares = 0;
  for (float x : samples) {
    const double c = condition(x);
    sum_squares += c * c;
  }
  out.rms_energy = static_cast<float>(std::sqrt(sum_squares / static_cast<double>(n)));

  // A short input gives one frame padded with zeros; 16,000 samples give 15,600 / 160 + 1 = 98.
  // Samples after the last whole frame count only towards the RMS above.
  const size_t frames = n < kFrame ? 1 : (n - kFrame) / kHop + 1;
  Spectrum512 fft;
  std::array<float, kFrame> b{};
  float pitch_sum = 0, centroid_total = 0, tilt_total = 0;
  uint32_t voiced = 0, analysed = 0;
  for (size_t f = 0; f < frames; ++f) {
    const size_t start = f * kHop;
    float sum = 0;
    for (size_t i = 0; i < kFrame; ++i) {
      b[i] = start + i < n ? condition(samples[start + i]) : 0.0f;
      sum += b[i];
    }
    const float mean = sum / static_cast<float>(kFrame);
    float energy = 0;
    for (float& v : b) {
      v -= mean;
      energy += v * v;
    }
    // Tested after the mean is removed, so a constant offset counts as silence. Skipped frames
    // stay in total_frames and so lower the voicing ratio.
    if (std::sqrt(energy / static_cast<float>(kFrame)) < kSilenceRms) continue;

    const double pitch = yin_pitch(b);
    if (pitch > 0) {
      pitch_sum += static_cast<float>(pitch);
      ++voiced;
    }
    const SpectralShape shape = spectral_shape(fft, b);
    if (shape.has_centroid) centroid_total += shape.centroid;
    if (shape.has_tilt) tilt_total += shape.tilt;
    ++analysed;
  }

  out.total_frames = static_cast<uint32_t>(frames);
  out.voiced_frames = voiced;
  out.voicing_ratio = static_cast<float>(voiced) / static_cast<float>(std::max<size_t>(frames, 1));
  // With too few voiced frames the pitch keeps the record's default.
  if (out.voicing_ratio >= kMinVoicing && voiced > 0) {
    out.mean_pitch_hz = pitch_sum / static_cast<float>(voiced);
  }
  if (analysed > 0) {
    out.spectral_centroid_hz = centroid_total / static_cast<float>(analysed);
    out.spectral_tilt_db_per_octave = tilt_total / static_cast<float>(analysed);
  }
  out.is_whisper = out.rms_energy < kWhisperRms && out.rms_energy >= kSilenceRms &&
                   out.voicing_ratio < kMinVoicing;
  return out;
}

std::vector<records::ActivitySpan> detect_activity_spans(std::span<const float> samples) {
  constexpr size_t kBlock = 320;
  constexpr uint64_t kJoinMs = 200;
  std::vector<records::ActivitySpan> spans;
  for (size_t k = 0; k * kBlock < samples.size(); ++k) {
    const size_t begin = k * kBlock;
    const size_t len = std::min(kBlock, samples.size() - begin);
    float energy = 0;
    for (size_t i = begin; i < begin + len; ++i) energy += samples[i] * samples[i];
    // Written as a negated comparison so that a block containing NaN is skipped too.
    if (!(std::sqrt(energy / static_cast<float>(len)) >= kSilenceRms)) continue;
    const uint64_t start_ms = 20 * static_cast<uint64_t>(k);
    // Sixteen samples make a millisecond, so a short last block ends where the samples do: 400
    // samples end at 25 ms, not 40.
    const uint64_t end_ms = (static_cast<uint64_t>(begin) + len) / 16;
    // Pauses of up to 200 ms are bridged: after a span ending at 100, a block at 300 extends it
    // and one at 320 opens a new span.
    if (!spans.empty() && spans.back().end_ms + kJoinMs >= start_ms) {
      spans.back().end_ms = end_ms;
    } else {
      spans.push_back({start_ms, end_ms});
    }
  }
  return spans;
}

}  // namespace corvale::audio
