#include "audio/acoustic_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>

#include "audio/spectrum.h"

namespace corvale::audio {
namespace {

std::vector<float> sine(size_t n, double hz, double amplitude) {
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / 16000.0));
  }
  return out;
}

// White noise with the given RMS, from a fixed seed.
std::vector<float> noise(size_t n, double rms, uint32_t seed = 7) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> d(0.0, rms);
  std::vector<float> out(n);
  for (float& v : out) v = static_cast<float>(d(gen));
  return out;
}

TEST(AcousticFeatures, FrameCountsAndEmptyInput) {
  const records::AcousticFeatures empty = measure_acoustic_features({});
  EXPECT_EQ(empty, records::AcousticFeatures{});
  struct Case {
    size_t samples;
    uint32_t frames;
  };
  for (Case c :
       {Case{1, 1}, Case{399, 1}, Case{400, 1}, Case{559, 1}, Case{560, 2}, Case{16000, 98}}) {
    const auto f = measure_acoustic_features(noise(c.samples, 0.1));
    EXPECT_EQ(f.total_frames, c.frames) << c.samples;
  }
}

TEST(AcousticFeatures, DigitalSilence) {
  const std::vector<float> zeros(16000, 0.0f);
  const auto f = measure_acoustic_features(zeros);
  EXPECT_EQ(f.total_frames, 98u);
  EXPECT_EQ(f.voiced_frames, 0u);
  EXPECT_FALSE(f.mean_pitch_hz.has_value());
  EXPECT_EQ(f.rms_energy, 0.0f);
  EXPECT_EQ(f.spectral_centroid_hz, 0.0f);
  EXPECT_EQ(f.spectral_tilt_db_per_octave, 0.0f);
  EXPECT_FALSE(f.is_whisper);
  EXPECT_TRUE(detect_activity_spans(zeros).empty());
}

TEST(AcousticFeatures, ToneAndNoise) {
  const auto tone = measure_acoustic_features(sine(16000, 200, 0.5));
  ASSERT_TRUE(tone.mean_pitch_hz.has_value());
  EXPECT_NEAR(*tone.mean_pitch_hz, 200.0f, 1.0f);
  EXPECT_GT(tone.voicing_ratio, 0.95f);
  EXPECT_NEAR(tone.rms_energy, 0.5f / std::sqrt(2.0f), 1e-3f);
  EXPECT_NEAR(tone.spectral_centroid_hz, 200.0f, 150.0f);
  EXPECT_FALSE(tone.is_whisper);

  const auto quiet = measure_acoustic_features(noise(16000, 0.01));
  EXPECT_LT(quiet.voicing_ratio, 0.2f);
  EXPECT_FALSE(quiet.mean_pitch_hz.has_value());
  EXPECT_TRUE(quiet.is_whisper);
  // White noise: a centroid near the middle of the band, a flat spectrum.
  EXPECT_NEAR(quiet.spectral_centroid_hz, 4000.0f, 400.0f);
  EXPECT_NEAR(quiet.spectral_tilt_db_per_octave, 0.0f, 0.5f);

  const auto louder = measure_acoustic_features(noise(16000, 0.05));
  EXPECT_LT(louder.voicing_ratio, 0.2f);
  EXPECT_FALSE(louder.is_whisper);
}

TEST(AcousticFeatures, VoicingRatioOfExactlyOneFifthReportsThePitch) {
  // Ten frames (1,840 samples); a quiet tone over the first 400 samples and
  // silence after voices exactly two of them.
  std::vector<float> x(1840, 0.0f);
  const auto tone = sine(400, 200, 0.05);
  std::copy(tone.begin(), tone.end(), x.begin());
  const auto f = measure_acoustic_features(x);
  ASSERT_EQ(f.total_frames, 10u);
  ASSERT_EQ(f.voiced_frames, 2u);
  EXPECT_EQ(f.voicing_ratio, 0.2f);
  EXPECT_TRUE(f.mean_pitch_hz.has_value());
  EXPECT_GE(f.rms_energy, 0.0001f);
  EXPECT_LT(f.rms_energy, 0.03f);
  EXPECT_FALSE(f.is_whisper);
}

TEST(AcousticFeatures, SamplesAreConditionedBeforeMeasuring) {
  std::vector<float> raw = sine(4000, 300, 0.9);
  std::vector<float> clamped = raw;
  for (size_t i = 0; i < raw.size(); i += 37) {
    raw[i] = 3.0f;
    clamped[i] = 1.0f;
  }
  for (size_t i = 5; i < raw.size(); i += 101) {
    raw[i] = std::numeric_limits<float>::quiet_NaN();
    clamped[i] = 0.0f;
  }
  raw[11] = -std::numeric_limits<float>::infinity();
  clamped[11] = 0.0f;
  EXPECT_EQ(measure_acoustic_features(raw), measure_acoustic_features(clamped));
}

TEST(AcousticFeatures, TransformEqualsAPlainDft) {
  Spectrum512 fft;
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (int round = 0; round < 4; ++round) {
    std::vector<float> x(400);
    for (float& v : x) v = d(gen);
    for (size_t i = 0; i < 512; ++i) fft.input()[i] = {i < 400 ? x[i] : 0.0f, 0.0f};
    fft.transform();
    double error = 0, power = 0;
    for (size_t m = 0; m < 512; ++m) {
      std::complex<double> sum = 0;
      for (size_t n = 0; n < 400; ++n) {
        sum += static_cast<double>(x[n]) *
               std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(m * n % 512) / 512);
      }
      const std::complex<double> got(fft.output()[m].re, fft.output()[m].im);
      error += std::norm(got - sum);
      power += std::norm(sum);
    }
    EXPECT_LT(std::sqrt(error / power), 1e-4);
  }
}

TEST(AcousticFeatures, PowerHalvingEveryOctaveTiltsThreeDecibelsDown) {
  // Cosines on every bin of the tilt band, power proportional to 1 / f.
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
  std::vector<double> acc(8000, 0.0);
  for (int m = 2; m <= 250; ++m) {
    const double hz = m * 31.25, amplitude = 0.02 / std::sqrt(hz / 1000);
    const double p = phase(gen);
    for (size_t i = 0; i < acc.size(); ++i) {
      acc[i] += amplitude * std::cos(2 * std::numbers::pi * hz * i / 16000 + p);
    }
  }
  std::vector<float> x(acc.begin(), acc.end());
  const auto f = measure_acoustic_features(x);
  EXPECT_NEAR(f.spectral_tilt_db_per_octave, -3.0f, 0.5f);
}

TEST(ActivitySpans, JoiningAndPartialBlocks) {
  // Bursts of 100 ms at 0.1, separated by silent gaps.
  auto bursts = [](size_t gap_ms) {
    std::vector<float> x(1600 + gap_ms * 16 + 1600, 0.0f);
    for (size_t i = 0; i < 1600; ++i) x[i] = x[x.size() - 1 - i] = 0.1f;
    return x;
  };
  EXPECT_EQ(detect_activity_spans(bursts(200)), (std::vector<records::ActivitySpan>{{0, 400}}));
  EXPECT_EQ(detect_activity_spans(bursts(220)),
            (std::vector<records::ActivitySpan>{{0, 100}, {320, 420}}));

  for (size_t k : {0, 1, 5}) {
    std::vector<float> x(320 * k + 100, 0.2f);
    EXPECT_EQ(detect_activity_spans(x), (std::vector<records::ActivitySpan>{{0, 20 * k + 6}})) << k;
  }
  // A block just above the threshold counts; just below it does not.
  std::vector<float> edge(640, 0.0f);
  std::fill(edge.begin() + 320, edge.end(), 0.000101f);
  EXPECT_EQ(detect_activity_spans(edge), (std::vector<records::ActivitySpan>{{20, 40}}));
  std::fill(edge.begin() + 320, edge.end(), 0.00009f);
  EXPECT_TRUE(detect_activity_spans(edge).empty());
}

}  // namespace
}  // namespace corvale::audio
