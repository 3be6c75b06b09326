// The waveform: the peak accumulator, the direct path over scripted tracks
// and over files made by ffmpeg, the fallback and the choice of outcome.
#include "worker/preview/waveform.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/media_clips.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/native_tools.h"
#include "worker/preview/peak_accumulator.h"

namespace corvale::worker {
namespace {

using corvale::testing::TempDir;

TEST(PeakAccumulator, GroupsFoldAndTheFinalReduction) {
  // A declared count of 3,072,000 frames: 1,000 per peak, 3,072 raw peaks,
  // 800 values without a fold.
  PeakAccumulator declared(waveform_frames_per_peak(3'072'000));
  EXPECT_EQ(declared.frames_per_peak, 1000u);
  for (uint64_t i = 0; i < 3'072'000; ++i) push_peak(declared, (i % 1000 == 7) ? 0.5f : 0.1f);
  EXPECT_EQ(declared.peaks.size(), 3072u);
  EXPECT_EQ(declared.frames_per_peak, 1000u);
  const auto reduced = finish_peaks(std::move(declared));
  ASSERT_EQ(reduced.size(), 800u);
  EXPECT_EQ(reduced.front(), 0.5f);

  // 100 declared frames: one per peak, 100 values.
  PeakAccumulator few(waveform_frames_per_peak(100));
  EXPECT_EQ(few.frames_per_peak, 1u);
  for (int i = 0; i < 100; ++i) push_peak(few, i / 100.0f);
  const auto hundred = finish_peaks(std::move(few));
  ASSERT_EQ(hundred.size(), 100u);
  EXPECT_FLOAT_EQ(hundred[42], 0.42f);

  // No declared count: 256 per peak; 4,096 peaks fold to 2,048 and later
  // peaks cover 512 values.
  PeakAccumulator open(waveform_frames_per_peak(std::nullopt));
  EXPECT_EQ(open.frames_per_peak, 256u);
  for (uint64_t i = 0; i < 4096 * 256 - 1; ++i) push_peak(open, 0.25f);
  EXPECT_EQ(open.peaks.size(), 4095u);
  push_peak(open, 0.75f);
  EXPECT_EQ(open.peaks.size(), 2048u);
  EXPECT_EQ(open.frames_per_peak, 512u);
  EXPECT_EQ(open.peaks.back(), 0.75f);  // the larger of the last pair
  for (int i = 0; i < 511; ++i) push_peak(open, 0.1f);
  EXPECT_EQ(open.peaks.size(), 2048u);
  push_peak(open, 0.1f);
  EXPECT_EQ(open.peaks.size(), 2049u);
}

TEST(PeakAccumulator, NaNIsIgnoredAndValuesAreClamped) {
  PeakAccumulator acc(2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float v : {nan, 0.3f, 2.5f, nan, -1.0f, -2.0f, 0.2f}) push_peak(acc, v);
  EXPECT_EQ(finish_peaks(std::move(acc)), (std::vector<float>{0.3f, 1.0f, 0.0f, 0.2f}));
  EXPECT_TRUE(finish_peaks(PeakAccumulator(256)).empty());
}

TEST(UndecodableRule, FailsOnlyWhenAQuarterIsPassedAfter200Packets) {
  // Alternating packets: the 100th undecodable one makes t = 200.
  uint64_t decoded = 0, bad = 0;
  int failed_at = 0;
  for (int i = 0; i < 400 && failed_at == 0; ++i) {
    if (i % 2 == 0) {
      ++decoded;
    } else if (too_many_undecodable(++bad, decoded)) {
      failed_at = static_cast<int>(bad);
    }
  }
  EXPECT_EQ(failed_at, 100);
  // One in four never fails.
  decoded = bad = 0;
  for (int i = 0; i < 100'000; ++i) {
    if (i % 4 != 3) {
      ++decoded;
    } else {
      ASSERT_FALSE(too_many_undecodable(++bad, decoded)) << i;
    }
  }
  EXPECT_FALSE(too_many_undecodable(49, 150));
  EXPECT_TRUE(too_many_undecodable(51, 149));
}

// A track that plays a script of steps; each decoded step is one buffer of
// mono float frames.
class ScriptedTrack final : public WaveformTrack {
 public:
  struct Buffer {
    uint32_t rate;
    uint32_t channels;
    std::vector<float> samples;  // interleaved
  };
  using Step = std::variant<Buffer, audio::MalformedPacket, audio::OtherTrackPacket,
                            DirectFailure>;

  std::optional<uint64_t> declared;
  std::deque<Step> steps;

  std::optional<uint64_t> declared_frames() const override { return declared; }
  Result<audio::PacketStep, DirectFailure> next_packet() override {
    if (steps.empty()) return audio::PacketStep{audio::EndOfData{}};
    current_ = std::move(steps.front());
    steps.pop_front();
    if (auto* f = std::get_if<DirectFailure>(&current_)) return Err{*f};
    if (std::holds_alternative<audio::MalformedPacket>(current_))
      return audio::PacketStep{audio::MalformedPacket{"bad"}};
    if (std::holds_alternative<audio::OtherTrackPacket>(current_))
      return audio::PacketStep{audio::OtherTrackPacket{}};
    const Buffer& b = std::get<Buffer>(current_);
    audio::PcmBuffer view;
    view.rate = b.rate;
    view.channels = b.channels;
    view.frames = b.channels == 0 ? 0 : b.samples.size() / b.channels;
    view.type = audio::SampleType::F32;
    view.planes = {b.samples.data()};
    return audio::PacketStep{audio::DecodedPacket{{view}}};
  }

  void add(uint32_t rate, uint32_t channels, std::vector<float> samples) {
    steps.push_back(Buffer{rate, channels, std::move(samples)});
  }

 private:
  Step current_;
};

std::string reason_of(const Result<Waveform, DirectFailure>& r) {
  return r.ok() ? "<ok>" : r.error().reason;
}

TEST(DirectWaveform, PeaksAreTheLargestAbsoluteSampleOfEachFrame) {
  ScriptedTrack track;
  track.declared = 3 * 3072;  // three frames per peak
  const float nan = std::numeric_limits<float>::quiet_NaN();
  track.add(44'100, 2, {0.1f, -0.6f, nan, 0.2f, 0.05f, 0.0f});
  track.steps.push_back(audio::OtherTrackPacket{});
  track.add(44'100, 2, {-0.9f, nan, 0.3f, 0.4f});
  auto wave = read_direct_waveform(track);
  ASSERT_TRUE(wave.ok()) << wave.error().reason;
  EXPECT_EQ(wave->peaks, (std::vector<float>{0.6f, 0.9f}));
  EXPECT_EQ(wave->duration_ms, 0u);  // 5 frames at 44.1 kHz
}

TEST(DirectWaveform, DurationIsFramesOverRate) {
  ScriptedTrack track;
  for (int i = 0; i < 441; ++i) track.add(44'100, 1, std::vector<float>(1000, 0.5f));
  auto wave = read_direct_waveform(track);
  ASSERT_TRUE(wave.ok());
  EXPECT_EQ(wave->duration_ms, 10'000u);
  EXPECT_EQ(wave->peaks.size(), 800u);  // 441,000 / 256 = 1,722 raw peaks
}

TEST(DirectWaveform, ReasonsOfTheDirectPath) {
  struct Case {
    const char* name;
    std::function<void(ScriptedTrack&)> script;
    std::string reason;
  };
  const Case cases[] = {
      {"first buffer at 4,000 Hz", [](ScriptedTrack& t) { t.add(4000, 1, {0.1f}); }, "sample rate"},
      {"first buffer at 400 kHz", [](ScriptedTrack& t) { t.add(400'000, 1, {0.1f}); },
       "sample rate"},
      {"nothing decoded", [](ScriptedTrack& t) { t.steps.push_back(audio::MalformedPacket{}); },
       "no decodable audio packets"},
      {"empty", [](ScriptedTrack&) {}, "no decodable audio packets"},
      {"oversized buffer",
       [](ScriptedTrack& t) { t.add(8000, 1, std::vector<float>(65'537, 0.0f)); },
       "decoder packet exceeds frame budget"},
      {"alternating",
       [](ScriptedTrack& t) {
         for (int i = 0; i < 150; ++i) {
           t.add(8000, 1, {0.1f});
           t.steps.push_back(audio::MalformedPacket{});
         }
       },
       "too many undecodable packets"},
      {"another rate and no channels count as undecodable",
       [](ScriptedTrack& t) {
         t.add(8000, 1, {0.1f});
         for (int i = 0; i < 150; ++i) {
           t.add(8000, 1, {0.1f});
           if (i % 2) t.add(16'000, 1, {0.1f});
           else t.add(8000, 0, {});
         }
       },
       "too many undecodable packets"},
      {"a library failure", [](ScriptedTrack& t) { t.steps.push_back(DirectFailure{{}, "boom"}); },
       "boom"},
  };
  for (const Case& c : cases) {
    ScriptedTrack track;
    c.script(track);
    EXPECT_EQ(reason_of(read_direct_waveform(track)), c.reason) << c.name;
  }
  // Exactly 65,536 frames in one buffer is within the budget, and one in
  // four undecodable passes.
  ScriptedTrack fine;
  fine.add(8000, 1, std::vector<float>(65'536, 0.25f));
  for (int i = 0; i < 400; ++i) {
    if (i % 4 == 3) fine.steps.push_back(audio::MalformedPacket{});
    else fine.add(8000, 1, {0.1f});
  }
  EXPECT_TRUE(read_direct_waveform(fine).ok());
}

class WaveformFiles : public ::testing::Test {
 protected:
  TempDir dir, tmp;
  corvale::testing::ScopedEnv tmp_env{"TMPDIR", tmp.path()};

  std::string tone(const std::string& name, int rate, double seconds,
                   std::vector<std::string> extra = {}) {
    const std::string path = dir / name;
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=" + std::to_string(rate) +
                                         ":duration=" + std::to_string(seconds)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    EXPECT_TRUE(corvale::testing::run_ffmpeg(args));
    return path;
  }
};

Result<Waveform, WorkerError> no_fallback(const std::string&) {
  ADD_FAILURE() << "the fallback ran";
  return Err{protocol_error("no fallback")};
}

TEST_F(WaveformFiles, TheDirectPathReadsFilesOfEachKind) {
  struct Case {
    const char* name;
    int rate;
    std::vector<std::string> extra;
  };
  const Case cases[] = {{"a.wav", 44'100, {}},
                        {"a.flac", 48'000, {}},
                        {"a.mp3", 44'100, {"-c:a", "libmp3lame"}},
                        {"a.m4a", 44'100, {"-c:a", "aac"}},
                        {"a.ogg", 22'050, {"-c:a", "libvorbis"}},
                        {"a.webm", 48'000, {"-c:a", "libopus"}},
                        {"a.mkv", 16'000, {"-c:a", "pcm_s16le"}}};
  for (const Case& c : cases) {
    const std::string path = tone(c.name, c.rate, 10.0, c.extra);
    auto wave = make_waveform(path, no_fallback);
    ASSERT_TRUE(wave.ok()) << c.name << ": " << to_string(wave.error());
    EXPECT_NEAR(static_cast<double>(wave->duration_ms), 10'000.0, 60.0) << c.name;
    EXPECT_GE(wave->peaks.size(), 600u) << c.name;  // 625 without a declared count
    EXPECT_LE(wave->peaks.size(), 800u) << c.name;
    EXPECT_NEAR(wave->peaks[400], 0.125, 0.02) << c.name;  // the sine source's amplitude
  }
  // A video's sound track, its picture never decoded.
  const std::string clip = dir / "clip.mp4";
  ASSERT_TRUE(corvale::testing::run_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc=size=64x48:duration=10", "-f", "lavfi", "-i",
       "sine=frequency=440:duration=10", "-c:v", "libx264", "-c:a", "aac", "-shortest", clip}));
  auto video = make_waveform(clip, no_fallback);
  ASSERT_TRUE(video.ok()) << to_string(video.error());
  EXPECT_NEAR(static_cast<double>(video->duration_ms), 10'000.0, 100.0);
  // 441,000 frames at 44,100 Hz are exactly 10,000 ms.
  auto exact = make_waveform(tone("exact.wav", 44'100, 10.0), no_fallback);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->duration_ms, 10'000u);
}

TEST_F(WaveformFiles, TheFallbackDecidesWhenTheDirectPathGivesUp) {
  // 4,000 Hz is below the direct path's range; the fallback converts it.
  TempDir native;
  corvale::testing::ScopedEnv native_env{tools::kNativeDirVariable, native.path()};
  corvale::testing::write_script(native / "ffmpeg", "exec '" + std::string(FFMPEG_EXE) +
                                                        "' \"$@\"\n");
  const std::string low = tone("low.wav", 4000, 10.0);
  std::string asked;
  auto wave = make_waveform(low, [&](const std::string& path) {
    asked = path;
    return decoder_waveform(path);
  });
  ASSERT_TRUE(wave.ok()) << to_string(wave.error());
  EXPECT_EQ(asked, low);
  EXPECT_NEAR(static_cast<double>(wave->duration_ms), 10'000.0, 150.0);  // AAC priming

  // The fallback alone: 160,000 samples at 16 kHz are 10,000 ms.
  auto sixteen = decoder_waveform(tone("sixteen.wav", 16'000, 10.0));
  ASSERT_TRUE(sixteen.ok()) << to_string(sixteen.error());
  EXPECT_EQ(sixteen->duration_ms, 10'000u);
  EXPECT_EQ(sixteen->peaks.size(), 625u);  // 160,000 / 256
}

TEST_F(WaveformFiles, OutcomesWhenBothPathsFail) {
  auto failing = [](const std::string&) -> Result<Waveform, WorkerError> {
    return Err{protocol_error("audio decode: nothing here")};
  };
  // A file that cannot be opened: the pipe error at once.
  auto missing = make_waveform(dir / "missing.wav", no_fallback);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(to_string(missing.error()), "worker pipe: No such file or directory");
  // Undecodable content: the fallback's text behind "waveform_undecodable: ".
  corvale::testing::write_file(dir / "noise.wav", std::string(5000, 'x'));
  auto undecodable = make_waveform(dir / "noise.wav", failing);
  ASSERT_FALSE(undecodable.ok());
  EXPECT_EQ(to_string(undecodable.error()),
            "worker protocol: waveform_undecodable: worker protocol: audio decode: nothing here");
  // A read error of the direct path wins over the fallback's error (a
  // folder opens, but reading it fails).
  auto folder = make_waveform(dir.path(), failing);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(to_string(folder.error()), "worker pipe: Is a directory");
  // The real fallback's text, as the parent sees it.
  auto real = make_waveform(dir / "noise.wav");
  ASSERT_FALSE(real.ok());
  EXPECT_TRUE(to_string(real.error())
                  .starts_with("worker protocol: waveform_undecodable: worker protocol: audio "))
      << to_string(real.error());
}

}  // namespace
}  // namespace corvale::worker
