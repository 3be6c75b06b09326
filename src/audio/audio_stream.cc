#include "audio/audio_stream.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <span>

#include "audio/library_source.h"
#include "audio/sinc_resampler.h"

namespace corvale::audio {

namespace {

constexpr uint64_t kFrameBudget = 65536;
constexpr int kOpeningReads = 1024;
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 384000;
constexpr uint64_t kPacketFloor = 200;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

struct AudioStream::State {
  std::unique_ptr<PacketSource> source;
  uint32_t sample_rate = 0;
  std::deque<float> input_queue;
  std::deque<float> output_queue;
  std::optional<SincResampler> converter;
  size_t delay_to_drop = 0;
  uint64_t input_samples = 0;
  uint64_t emitted_samples = 0;
  uint64_t decoded_packets = 0;
  uint64_t undecodable_packets = 0;
  bool end_of_stream = false;
  std::vector<float> chunk;      // one converter input chunk
  std::vector<float> converted;  // one converter run's output
  OwnedTempFile temp_file;
};

AudioStream::AudioStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioStream::AudioStream(AudioStream&&) noexcept = default;
AudioStream& AudioStream::operator=(AudioStream&&) noexcept = default;
AudioStream::~AudioStream() = default;

uint32_t AudioStream::sample_rate() const { return state_->sample_rate; }
bool AudioStream::has_converter() const { return state_->converter.has_value(); }
size_t AudioStream::delay_to_drop() const { return state_->delay_to_drop; }
uint64_t AudioStream::input_samples() const { return state_->input_samples; }
uint64_t AudioStream::emitted_samples() const { return state_->emitted_samples; }
uint64_t AudioStream::decoded_packets() const { return state_->decoded_packets; }
uint64_t AudioStream::undecodable_packets() const { return state_->undecodable_packets; }
bool AudioStream::end_of_stream() const { return state_->end_of_stream; }
void AudioStream::set_temp_file(OwnedTempFile file) { state_->temp_file = std::move(file); }
const OwnedTempFile& AudioStream::temp_file() const { return state_->temp_file; }

Result<AudioStream, AudioError> open_audio_stream(const std::string& path) {
  auto source = TRY(open_library_source(path));
  return open_audio_stream_from(std::move(source));
}

namespace {

// Down-mixes every buffer into the input queue. Channel sums of huge finite
// values can overflow; such a packet is taken back and reported as false.
bool append_downmixed(AudioStream::State& st, const std::vector<PcmBuffer>& buffers) {
  const size_t before = st.input_queue.size();
  uint64_t added = 0;
  for (const PcmBuffer& b : buffers) added += downmix_into(b, st.input_queue);
  if (!std::all_of(st.input_queue.begin() + before, st.input_queue.end(),
                   [](float v) { return std::isfinite(v); })) {
    st.input_queue.resize(before);
    return false;
  }
  st.input_samples += added;
  return true;
}

// Opening: reads packets until one decodes and fixes the format.
Result<void, AudioError> take_format_from_first_packet(AudioStream::State& st, uint32_t& channels) {
  std::string last_error;
  for (int read = 0; read < kOpeningReads; ++read) {
    PacketStep step = TRY(st.source->next_packet());
    if (auto* m = std::get_if<MalformedPacket>(&step)) {
      last_error = std::move(m->reason);
      continue;
    }
    if (auto* end = std::get_if<EndOfData>(&step)) return Err{AudioError::decode(end->text)};
    auto* packet = std::get_if<DecodedPacket>(&step);
    if (packet == nullptr || packet->buffers.empty()) continue;
    for (const PcmBuffer& b : packet->buffers) {
      if (b.frames > kFrameBudget || b.channels == 0) {
        return Err{AudioError::decode("decoder packet exceeds format budget")};
      }
    }
    for (const PcmBuffer& b : packet->buffers) {
      if (!pcm_all_finite(b)) return Err{AudioError::decode("non-finite PCM")};
    }
    st.sample_rate = packet->buffers.front().rate;
    channels = packet->buffers.front().channels;
    if (!append_downmixed(st, packet->buffers)) return Err{AudioError::decode("non-finite PCM")};
    return {};
  }
  return Err{AudioError::decode(last_error.empty() ? "audio track packet not found" : last_error)};
}

// Counts one undecodable packet; fails once more than a quarter of at least
// 200 packets were undecodable.
Result<void, AudioError> count_undecodable(AudioStream::State& st, const std::string& reason) {
  ++st.undecodable_packets;
  const uint64_t total = st.decoded_packets + st.undecodable_packets;
  if (total >= kPacketFloor && 4 * st.undecodable_packets > total) {
    return Err{AudioError::decode(std::to_string(st.undecodable_packets) + " of " +
                                  std::to_string(total) + " packets undecodable, last: " + reason)};
  }
  return {};
}

Result<void, AudioError> take_packet(AudioStream::State& st, const DecodedPacket& packet) {
  for (const PcmBuffer& b : packet.buffers) {
    if (b.channels == 0 || b.rate != st.sample_rate) {
      return count_undecodable(st, "packet with another sample rate");
    }
  }
  for (const PcmBuffer& b : packet.buffers) {
    if (b.frames > kFrameBudget) {
      return Err{AudioError::decode("decoder packet exceeds frame budget")};
    }
  }
  for (const PcmBuffer& b : packet.buffers) {
    if (!pcm_all_finite(b)) return count_undecodable(st, "non-finite PCM");
  }
  if (!append_downmixed(st, packet.buffers)) return count_undecodable(st, "non-finite PCM");
  ++st.decoded_packets;
  return {};
}

Result<void, AudioError> reach_end(AudioStream::State& st) {
  st.end_of_stream = true;
  if (st.decoded_packets == 0 && st.undecodable_packets > 0) {
    return Err{AudioError::decode("no decodable audio packets")};
  }
  DecoderFinish finish = TRY(st.source->finish());
  // Buffers the decoder still held join the stream under the same rules,
  // without counting as packets.
  for (const PcmBuffer& b : finish.buffers) {
    if (b.channels == 0 || b.rate != st.sample_rate || b.frames > kFrameBudget) continue;
    if (pcm_all_finite(b)) append_downmixed(st, {b});
  }
  if (finish.verdict == IntegrityVerdict::Mismatch && st.undecodable_packets == 0) {
    return Err{AudioError::decode("codec integrity verification failed")};
  }
  return {};
}

Result<void, AudioError> decode_next_packet(AudioStream::State& st) {
  PacketStep step = TRY(st.source->next_packet());
  return std::visit(
      Overloaded{
          [&](DecodedPacket& p) -> Result<void, AudioError> { return take_packet(st, p); },
          [&](OtherTrackPacket&) -> Result<void, AudioError> { return {}; },
          [&](MalformedPacket& m) -> Result<void, AudioError> {
            return count_undecodable(st, m.reason);
          },
          [&](EndOfData&) -> Result<void, AudioError> { return reach_end(st); },
      },
      step);
}

}  // namespace

Result<AudioStream, AudioError> open_audio_stream_from(std::unique_ptr<PacketSource> source) {
  auto st = std::make_unique<AudioStream::State>();
  st->source = std::move(source);
  const std::optional<uint32_t> rate = st->source->track_rate();
  const std::optional<uint32_t> track_channels = st->source->track_channels();
  uint32_t channels = 0;
  if (rate && track_channels) {
    st->sample_rate = *rate;
    channels = *track_channels;
  } else {
    TRY(take_format_from_first_packet(*st, channels));
  }
  if (st->sample_rate < kMinRate || st->sample_rate > kMaxRate || channels < 1) {
    return Err{AudioError::decode("unsupported sample rate/channel count")};
  }
  if (st->sample_rate != kStreamRate) {
    st->converter.emplace(st->sample_rate, kStreamRate);
    st->delay_to_drop = SincResampler::output_delay(st->sample_rate, kStreamRate);
    st->chunk.assign(SincResampler::kChunk, 0.0f);
  }
  return AudioStream(std::move(st));
}

Result<std::optional<std::vector<float>>, AudioError> read_audio_block(AudioStream& stream) {
  AudioStream::State& st = *stream.state_;
  for (;;) {
    const uint64_t expected = st.input_samples * kStreamRate / st.sample_rate;
    if (st.end_of_stream && st.emitted_samples >= expected) return std::nullopt;
    uint64_t available = st.output_queue.size();
    if (st.end_of_stream) available = std::min(available, expected - st.emitted_samples);
    if (available > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(available, kMaxBlockSamples));
      std::vector<float> block(st.output_queue.begin(), st.output_queue.begin() + n);
      st.output_queue.erase(st.output_queue.begin(), st.output_queue.begin() + n);
      st.emitted_samples += n;
      return std::optional<std::vector<float>>(std::move(block));
    }
    const size_t wanted = st.converter ? SincResampler::kChunk : kMaxBlockSamples;
    while (st.input_queue.size() < wanted && !st.end_of_stream) TRY(decode_next_packet(st));
    if (!st.converter) {
      const size_t n = std::min(st.input_queue.size(), kMaxBlockSamples);
      st.output_queue.insert(st.output_queue.end(), st.input_queue.begin(),
                             st.input_queue.begin() + n);
      st.input_queue.erase(st.input_queue.begin(), st.input_queue.begin() + n);
      continue;
    }
    const size_t n = std::min(st.input_queue.size(), SincResampler::kChunk);
    std::copy_n(st.input_queue.begin(), n, st.chunk.begin());
    std::fill(st.chunk.begin() + n, st.chunk.end(), 0.0f);
    st.input_queue.erase(st.input_queue.begin(), st.input_queue.begin() + n);
    st.converted.clear();
    st.converter->process(st.chunk, st.converted);
    // Huge finite inputs can overflow the filter sums; such outputs become
    // silence so that every handed-out sample stays finite.
    for (float& v : st.converted) {
      if (!std::isfinite(v)) v = 0.0f;
    }
    const size_t drop = std::min(st.delay_to_drop, st.converted.size());
    st.delay_to_drop -= drop;
    st.output_queue.insert(st.output_queue.end(), st.converted.begin() + drop, st.converted.end());
  }
}

}  // namespace corvale::audio
