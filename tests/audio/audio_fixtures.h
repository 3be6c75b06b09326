// Fixtures of the audio tests: WAV files written here, other formats made
// with the ffmpeg and sox command lines at test time, and whole-stream
// decoding.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "audio/audio_stream.h"
#include "base/clock.h"
#include "support/files.h"
#include "tools/run.h"

namespace corvale::audio::testing {

// Runs a tool to its end; fails the test when it cannot run or fails.
inline std::string run_tool(const std::string& program, std::vector<std::string> args) {
  tools::RunSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.times.deadline = std::chrono::seconds(120);
  auto run = tools::run_to_end(spec);
  if (!run.ok()) {
    ADD_FAILURE() << program << ": " << run.error().message;
    return {};
  }
  if (!run->status.success()) ADD_FAILURE() << program << " failed: " << run->err;
  return run->out;
}

// Writes a WAV file of 16-bit PCM; `samples` are interleaved.
inline void write_wav16(const std::string& path, uint32_t rate, uint16_t channels,
                        const std::vector<int16_t>& samples) {
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::string f = "RIFF" + u32(36 + data_bytes) + "WAVE" + "fmt " + u32(16) + u16(1) +
                  u16(channels) + u32(rate) + u32(rate * channels * 2) + u16(channels * 2) +
                  u16(16) + "data" + u32(data_bytes);
  f.append(reinterpret_cast<const char*>(samples.data()), data_bytes);
  corvale::testing::write_file(path, f);
}

// `frames` frames of a sine at `hz` and `amplitude`, the same on every channel.
inline std::vector<int16_t> sine16(uint32_t rate, uint16_t channels, size_t frames, double hz,
                                   double amplitude) {
  std::vector<int16_t> out;
  out.reserve(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * std::numbers::pi * hz * i / rate);
    for (uint16_t c = 0; c < channels; ++c)
      out.push_back(static_cast<int16_t>(std::lround(v * 32767)));
  }
  return out;
}

struct Decoded {
  std::vector<float> samples;
  std::vector<size_t> block_sizes;
  uint64_t input_samples = 0;
  uint32_t rate = 0;
};

// Reads a stream to its end; fails the test on an error.
inline Decoded read_all(AudioStream& stream) {
  Decoded d;
  for (;;) {
    auto block = read_audio_block(stream);
    if (!block.ok()) {
      ADD_FAILURE() << to_string(block.error());
      break;
    }
    if (!*block) break;
    d.block_sizes.push_back((*block)->size());
    d.samples.insert(d.samples.end(), (*block)->begin(), (*block)->end());
  }
  d.input_samples = stream.input_samples();
  d.rate = stream.sample_rate();
  return d;
}

inline Decoded decode_file(const std::string& path) {
  auto stream = open_audio_stream(path);
  if (!stream.ok()) {
    ADD_FAILURE() << path << ": " << to_string(stream.error());
    return {};
  }
  return read_all(*stream);
}

// Power of `x` at `hz` (16 kHz samples), by correlation with a complex tone.
inline double tone_power(const std::vector<float>& x, double hz) {
  double re = 0, im = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    re += x[i] * std::cos(2 * std::numbers::pi * hz * i / 16000);
    im += x[i] * std::sin(2 * std::numbers::pi * hz * i / 16000);
  }
  return (re * re + im * im) / (static_cast<double>(x.size()) * x.size());
}

}  // namespace corvale::audio::testing
