// The reading rules over a scripted packet source: budgets, counters and the
// end handling, without crafting files.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

#include "audio/audio_stream.h"

namespace corvale::audio {
namespace {

// One scripted packet: a buffer of `frames` frames at `rate` (every sample
// `value`), or a malformed packet, another track's packet, or the end.
struct Scripted {
  enum Kind { Good, Malformed, Other, End } kind = Good;
  uint32_t rate = 16000;
  uint32_t channels = 1;
  uint64_t frames = 100;
  float value = 0.25f;
};

class ScriptedSource final : public PacketSource {
 public:
  ScriptedSource(std::optional<uint32_t> rate, std::optional<uint32_t> channels,
                 std::deque<Scripted> script, IntegrityVerdict verdict = IntegrityVerdict::NoResult)
      : rate_(rate), channels_(channels), script_(std::move(script)), verdict_(verdict) {}

  std::optional<uint32_t> track_rate() const override { return rate_; }
  std::optional<uint32_t> track_channels() const override { return channels_; }

  Result<PacketStep, AudioError> next_packet() override {
    if (script_.empty()) return PacketStep{EndOfData{"End of file"}};
    Scripted s = script_.front();
    script_.pop_front();
    switch (s.kind) {
      case Scripted::Malformed: return PacketStep{MalformedPacket{"bad bits"}};
      case Scripted::Other: return PacketStep{OtherTrackPacket{}};
      case Scripted::End: return PacketStep{EndOfData{"End of file"}};
      case Scripted::Good: break;
    }
    samples_.assign(s.frames * s.channels, s.value);
    PcmBuffer b{.rate = s.rate,
                .channels = s.channels,
                .frames = s.frames,
                .type = SampleType::F32,
                .planar = false,
                .planes = {samples_.data()}};
    return PacketStep{DecodedPacket{{b}}};
  }

  Result<DecoderFinish, AudioError> finish() override {
    ++finished;
    return DecoderFinish{{}, verdict_};
  }

  int finished = 0;

 private:
  std::optional<uint32_t> rate_;
  std::optional<uint32_t> channels_;
  std::deque<Scripted> script_;
  IntegrityVerdict verdict_;
  std::vector<float> samples_;
};

// `good` decoded and `malformed` malformed packets, the malformed ones last
// so that the count is checked at its highest share.
std::deque<Scripted> packets(int good, int malformed) {
  std::deque<Scripted> out(good, Scripted{});
  for (int i = 0; i < malformed; ++i) out.push_back({.kind = Scripted::Malformed});
  return out;
}

// Reads to the end: the error text, or "" when the stream ended cleanly.
std::string read_through(AudioStream& stream, uint64_t* samples = nullptr) {
  uint64_t n = 0;
  for (;;) {
    auto block = read_audio_block(stream);
    if (!block.ok()) return to_string(block.error());
    if (!*block) break;
    for (float v : **block) EXPECT_TRUE(std::isfinite(v));
    n += (*block)->size();
  }
  if (samples) *samples = n;
  return "";
}

TEST(StreamRules, MoreThanAQuarterOfAtLeast200PacketsUndecodableFails) {
  struct Case {
    int good, malformed;
    std::string error;
  };
  const std::vector<Case> cases = {
      {139, 60, ""},
      {149, 51, "audio decode: 51 of 200 packets undecodable, last: bad bits"},
      {150, 50, ""},
      {0, 3, "audio decode: no decodable audio packets"},
  };
  for (const Case& c : cases) {
    auto stream = open_audio_stream_from(
        std::make_unique<ScriptedSource>(16000, 1, packets(c.good, c.malformed)));
    ASSERT_TRUE(stream.ok());
    uint64_t samples = 0;
    EXPECT_EQ(read_through(*stream, &samples), c.error) << c.good << "/" << c.malformed;
    if (c.error.empty()) {
      EXPECT_EQ(samples, uint64_t(c.good) * 100);
      EXPECT_EQ(stream->decoded_packets(), uint64_t(c.good));
      EXPECT_EQ(stream->undecodable_packets(), uint64_t(c.malformed));
    }
  }
}

TEST(StreamRules, OtherTracksAndOtherRatesAreSkipped) {
  std::deque<Scripted> script;
  for (int i = 0; i < 10; ++i) {
    script.push_back({});
    script.push_back({.kind = Scripted::Other});
  }
  script.push_back({.rate = 22050});
  script.push_back({.channels = 0});
  script.push_back({.channels = 2, .frames = 10, .value = 0.5f});
  auto stream = open_audio_stream_from(std::make_unique<ScriptedSource>(16000, 1, script));
  ASSERT_TRUE(stream.ok());
  uint64_t samples = 0;
  EXPECT_EQ(read_through(*stream, &samples), "");
  EXPECT_EQ(samples, 1010u);
  EXPECT_EQ(stream->decoded_packets(), 11u);
  EXPECT_EQ(stream->undecodable_packets(), 2u);

  // Only packets of another rate: the reason names the rate.
  std::deque<Scripted> wrong(250, Scripted{.rate = 8000});
  auto failing = open_audio_stream_from(std::make_unique<ScriptedSource>(16000, 1, wrong));
  ASSERT_TRUE(failing.ok());
  EXPECT_EQ(read_through(*failing),
            "audio decode: 200 of 200 packets undecodable, last: packet with another sample rate");
}

TEST(StreamRules, NonFiniteAndOversizedPackets) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = std::numeric_limits<float>::max();
  // A NaN packet and a packet whose channel sum overflows are skipped.
  auto skipping = open_audio_stream_from(std::make_unique<ScriptedSource>(
      16000, 1, std::deque<Scripted>{{}, {.value = nan}, {.channels = 2, .value = big}, {}}));
  ASSERT_TRUE(skipping.ok());
  uint64_t samples = 0;
  EXPECT_EQ(read_through(*skipping, &samples), "");
  EXPECT_EQ(samples, 200u);
  EXPECT_EQ(skipping->undecodable_packets(), 2u);

  auto oversized = open_audio_stream_from(
      std::make_unique<ScriptedSource>(16000, 1, std::deque<Scripted>{{}, {.frames = 65537}}));
  ASSERT_TRUE(oversized.ok());
  EXPECT_EQ(read_through(*oversized), "audio decode: decoder packet exceeds frame budget");
}

TEST(StreamRules, IntegrityMismatchFailsOnlyWithoutSkippedPackets) {
  struct Case {
    std::deque<Scripted> script;
    IntegrityVerdict verdict;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{}, {}}, IntegrityVerdict::Mismatch, "audio decode: codec integrity verification failed"},
      {{{}, {.kind = Scripted::Malformed}, {}}, IntegrityVerdict::Mismatch, ""},
      {{{}, {}}, IntegrityVerdict::Match, ""},
      {{{}, {}}, IntegrityVerdict::NoResult, ""},
  };
  for (const Case& c : cases) {
    auto stream =
        open_audio_stream_from(std::make_unique<ScriptedSource>(16000, 1, c.script, c.verdict));
    ASSERT_TRUE(stream.ok());
    EXPECT_EQ(read_through(*stream), c.error);
  }
}

TEST(StreamRules, EndOfStreamRepeats) {
  auto source = std::make_unique<ScriptedSource>(16000, 1, std::deque<Scripted>{{}});
  ScriptedSource* raw = source.get();
  auto stream = open_audio_stream_from(std::move(source));
  ASSERT_TRUE(stream.ok());
  EXPECT_EQ(read_through(*stream), "");
  for (int i = 0; i < 3; ++i) {
    auto block = read_audio_block(*stream);
    ASSERT_TRUE(block.ok());
    EXPECT_FALSE(block->has_value());
  }
  EXPECT_EQ(raw->finished, 1);
}

TEST(StreamRules, OpeningTakesTheFormatFromTheFirstDecodedPacket) {
  // The first decoded packet's samples are not lost.
  auto stream = open_audio_stream_from(std::make_unique<ScriptedSource>(
      std::nullopt, std::nullopt,
      std::deque<Scripted>{{.kind = Scripted::Malformed},
                           {.kind = Scripted::Other},
                           {.rate = 32000, .channels = 2, .frames = 3200},
                           {.rate = 32000, .frames = 3200}}));
  ASSERT_TRUE(stream.ok());
  EXPECT_EQ(stream->sample_rate(), 32000u);
  EXPECT_EQ(stream->input_samples(), 3200u);
  uint64_t samples = 0;
  EXPECT_EQ(read_through(*stream, &samples), "");
  EXPECT_EQ(samples, 3200u);
  EXPECT_EQ(stream->decoded_packets(), 1u);
}

TEST(StreamRules, OpeningFailures) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::deque<Scripted> script;
    std::string error;
  };
  std::vector<Case> cases = {
      {std::deque<Scripted>(1024, Scripted{.kind = Scripted::Malformed}), "audio decode: bad bits"},
      {std::deque<Scripted>(1024, Scripted{.kind = Scripted::Other}),
       "audio decode: audio track packet not found"},
      {{{.kind = Scripted::End}}, "audio decode: End of file"},
      {{{.frames = 65537}}, "audio decode: decoder packet exceeds format budget"},
      {{{.channels = 0}}, "audio decode: decoder packet exceeds format budget"},
      {{{.value = inf}}, "audio decode: non-finite PCM"},
      {{{.rate = 7999}}, "audio decode: unsupported sample rate/channel count"},
  };
  // The 1,025th read is never made: a good packet after 1,024 bad ones.
  cases[0].script.push_back({});
  cases[1].script.push_back({});
  for (const Case& c : cases) {
    auto stream =
        open_audio_stream_from(std::make_unique<ScriptedSource>(std::nullopt, 1, c.script));
    ASSERT_FALSE(stream.ok()) << c.error;
    EXPECT_EQ(to_string(stream.error()), c.error);
  }
}

}  // namespace
}  // namespace corvale::audio
