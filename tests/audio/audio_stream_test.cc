#include "audio/audio_stream.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/sinc_resampler.h"
#include "audio_fixtures.h"
#include "support/temp_dir.h"

namespace corvale::audio {
namespace {

using testing::decode_file;
using testing::run_tool;
using testing::sine16;
using testing::tone_power;
using testing::write_wav16;

TEST(AudioStream, SixteenKilohertzMonoWavComesOutSampleForSample) {
  corvale::testing::TempDir dir;
  std::vector<int16_t> pcm(10000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
  write_wav16(dir / "a.wav", 16000, 1, pcm);

  auto stream = open_audio_stream(dir / "a.wav");
  ASSERT_TRUE(stream.ok()) << to_string(stream.error());
  EXPECT_FALSE(stream->has_converter());
  auto d = testing::read_all(*stream);
  EXPECT_EQ(d.block_sizes, (std::vector<size_t>{4096, 4096, 1808}));
  ASSERT_EQ(d.samples.size(), pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(d.samples[i], pcm[i] / 32768.0f) << i;
  for (int again = 0; again < 2; ++again) {
    auto more = read_audio_block(*stream);
    ASSERT_TRUE(more.ok());
    EXPECT_FALSE(more->has_value());
  }
}

TEST(AudioStream, ConvertedLengthIsTheFloorOfTheSourceLength) {
  corvale::testing::TempDir dir;
  for (size_t frames : {size_t{441000}, size_t{44101}, size_t{1}, size_t{3}}) {
    write_wav16(dir / "s.wav", 44100, 2, sine16(44100, 2, frames, 440, 0.5));
    auto stream = open_audio_stream(dir / "s.wav");
    ASSERT_TRUE(stream.ok());
    EXPECT_EQ(stream->delay_to_drop(), 46u);
    auto d = testing::read_all(*stream);
    EXPECT_EQ(d.input_samples, frames);
    EXPECT_EQ(d.samples.size(), frames * 16000 / 44100) << frames;
    for (size_t b = 0; b + 1 < d.block_sizes.size(); ++b) EXPECT_LE(d.block_sizes[b], 4096u);
  }
}

TEST(AudioStream, ConverterDelayFollowsTheRatio) {
  EXPECT_EQ(SincResampler::output_delay(44100, 16000), 46u);
  EXPECT_EQ(SincResampler::output_delay(48000, 16000), 42u);
  EXPECT_EQ(SincResampler::output_delay(8000, 16000), 256u);
}

TEST(AudioStream, SourceRatesOutsideTheRangeAreRefused) {
  corvale::testing::TempDir dir;
  struct Case {
    uint32_t rate;
    bool opens;
  };
  for (Case c : {Case{7999, false}, Case{384001, false}, Case{8000, true}, Case{384000, true}}) {
    write_wav16(dir / "r.wav", c.rate, 1, sine16(c.rate, 1, 2000, 100, 0.5));
    auto stream = open_audio_stream(dir / "r.wav");
    EXPECT_EQ(stream.ok(), c.opens) << c.rate;
    if (!stream.ok()) {
      EXPECT_EQ(stream.error(), AudioError::decode("unsupported sample rate/channel count"));
    } else {
      auto d = testing::read_all(*stream);
      EXPECT_EQ(d.samples.size(), uint64_t{2000} * 16000 / c.rate);
    }
  }
}

TEST(AudioStream, ConvertedToneMatchesTheIdealToneAndHighTonesAreRemoved) {
  corvale::testing::TempDir dir;
  const size_t frames = 44100 * 2;
  write_wav16(dir / "low.wav", 44100, 1, sine16(44100, 1, frames, 1000, 0.5));
  write_wav16(dir / "high.wav", 44100, 1, sine16(44100, 1, frames, 9000, 0.5));
  auto low = decode_file(dir / "low.wav").samples;
  auto high = decode_file(dir / "high.wav").samples;
  ASSERT_EQ(low.size(), 32000u);
  ASSERT_EQ(high.size(), 32000u);
  // Edges ring against the abrupt start and end of the input; compare the middle.
  double signal = 0, error = 0, leak = 0;
  for (size_t i = 400; i + 400 < low.size(); ++i) {
    const double ideal = 0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 16000.0);
    signal += ideal * ideal;
    error += (low[i] - ideal) * (low[i] - ideal);
    leak += static_cast<double>(high[i]) * high[i];
  }
  EXPECT_LT(10 * std::log10(error / signal), -60.0);
  EXPECT_LT(10 * std::log10(leak / signal), -60.0);
}

TEST(AudioStream, ConvertedSpeechBandTracksSox) {
  corvale::testing::TempDir dir;
  const size_t frames = 44100 * 2;
  std::vector<int16_t> pcm(frames);
  uint32_t seed = 12345;
  double smooth = 0;
  for (size_t i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(seed >> 8) / (1 << 24)) - 0.5;
    smooth = 0.9 * smooth + 0.1 * noise;  // noise tilted towards the speech band
    const double v = 0.3 * std::sin(2 * std::numbers::pi * 220 * i / 44100) +
                     0.2 * std::sin(2 * std::numbers::pi * 1700 * i / 44100) + smooth;
    pcm[i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
  }
  write_wav16(dir / "in.wav", 44100, 1, pcm);
  run_tool("sox", {dir / "in.wav", "-e", "floating-point", "-b", "32", "-t", "raw", dir / "ref.f32",
                   "rate", "16000"});
  std::string raw = corvale::testing::read_file(dir / "ref.f32");
  std::vector<float> ref(raw.size() / 4);
  std::memcpy(ref.data(), raw.data(), ref.size() * 4);
  auto ours = decode_file(dir / "in.wav").samples;
  ASSERT_GT(ref.size(), 30000u);
  const size_t n = std::min(ref.size(), ours.size()) - 400;
  double xy = 0, xx = 0, yy = 0;
  for (size_t i = 400; i < n; ++i) {
    xy += static_cast<double>(ours[i]) * ref[i];
    xx += static_cast<double>(ours[i]) * ours[i];
    yy += static_cast<double>(ref[i]) * ref[i];
  }
  EXPECT_GT(xy / std::sqrt(xx * yy), 0.999);
}

TEST(AudioStream, EveryListedFormatDecodesToItsOwnLength) {
  corvale::testing::TempDir dir;
  run_tool("ffmpeg",
           {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100:duration=3", "-ac", "2", dir / "tone.wav"});
  struct Case {
    const char* name;
    std::vector<std::string> codec;
  };
  const std::vector<Case> cases = {
      {"tone.mp3", {"-c:a", "libmp3lame"}}, {"tone.aac", {"-c:a", "aac", "-f", "adts"}},
      {"tone.m4a", {"-c:a", "aac"}},        {"tone.ogg", {"-c:a", "libvorbis"}},
      {"tone.flac", {"-c:a", "flac"}},      {"tone.mp2", {"-c:a", "mp2"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-i", dir / "tone.wav"};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(dir / c.name);
    run_tool("ffmpeg", args);
    auto d = decode_file(dir / c.name);
    EXPECT_EQ(d.rate, 44100u) << c.name;
    EXPECT_EQ(d.samples.size(), d.input_samples * 16000 / 44100) << c.name;
    // Three seconds, give or take the codec's priming and padding.
    EXPECT_NEAR(static_cast<double>(d.input_samples), 3 * 44100.0, 4096) << c.name;
    EXPECT_GT(tone_power(d.samples, 440), 100 * tone_power(d.samples, 1000)) << c.name;
  }
}

TEST(AudioStream, FormatFromTheFirstPacketLosesNothing) {
  // Raw ADTS carries its rate and channels only in its frames.
  corvale::testing::TempDir dir;
  run_tool("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", "aac", "-f",
                      "adts", dir / "t.aac"});
  std::string raw = run_tool(
      "ffmpeg", {"-nostdin", "-v", "error", "-i", dir / "t.aac", "-f", "f32le", "-ac", "1", "-"});
  auto d = decode_file(dir / "t.aac");
  EXPECT_EQ(d.input_samples, raw.size() / 4);
  EXPECT_EQ(d.samples.size(), d.input_samples / 3);
}

TEST(AudioStream, OnlyTheFirstAudioTrackIsRead) {
  corvale::testing::TempDir dir;
  run_tool("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=16000:duration=2", "-f", "lavfi", "-i",
                      "sine=frequency=1000:sample_rate=16000:duration=2", "-map", "0", "-map", "1",
                      "-c:a", "aac", dir / "two.mp4"});
  auto d = decode_file(dir / "two.mp4");
  ASSERT_GT(d.samples.size(), 30000u);
  EXPECT_GT(tone_power(d.samples, 440), 1000 * tone_power(d.samples, 1000));
}

TEST(AudioStream, FormatsOutsideTheListAreDecodeErrors) {
  corvale::testing::TempDir dir;
  run_tool("ffmpeg",
           {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", "libopus", dir / "t.webm"});
  run_tool("ffmpeg",
           {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", "libopus", dir / "t.ogg"});
  corvale::testing::write_file(dir / "text.mp3", "not audio at all, just words\n");
  for (const char* name : {"t.webm", "t.ogg", "text.mp3"}) {
    auto stream = open_audio_stream(dir / name);
    ASSERT_FALSE(stream.ok()) << name;
    EXPECT_EQ(stream.error().kind, AudioErrorKind::Decode) << name;
    EXPECT_FALSE(stream.error().message.empty());
  }
}

TEST(AudioStream, MissingFileIsAnIoError) {
  corvale::testing::TempDir dir;
  auto stream = open_audio_stream(dir / "none.wav");
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().kind, AudioErrorKind::Io);
  EXPECT_EQ(to_string(stream.error()), "audio I/O: No such file or directory");
}

TEST(AudioStream, DroppingTheStreamDeletesItsTemporaryFile) {
  corvale::testing::TempDir dir;
  write_wav16(dir / "a.wav", 16000, 1, sine16(16000, 1, 100, 100, 0.5));
  corvale::testing::write_file(dir / "copy.m4a", "x");
  {
    auto stream = open_audio_stream(dir / "a.wav");
    ASSERT_TRUE(stream.ok());
    stream->set_temp_file(OwnedTempFile(-1, dir / "copy.m4a"));
    AudioStream moved = std::move(*stream);
    EXPECT_TRUE(corvale::testing::present(dir / "copy.m4a"));
  }
  EXPECT_FALSE(corvale::testing::present(dir / "copy.m4a"));
}

}  // namespace
}  // namespace corvale::audio
