// PacketSource: the demuxer and decoder of one opened audio track, one
// packet at a time. The stream's reading rules (budgets, counters, the end
// handling) sit on top of this interface, so tests can script malformed and
// good packets without crafting files; the library-backed source is
// `open_library_source` (library_source.h).
#pragma once  // Map: docs/architecture.md#audio

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_error.h"
#include "audio/pcm_buffer.h"
#include "base/result.h"

namespace corvale::audio {

// A packet of the chosen track that decoded; `buffers` (possibly none) stay
// valid until the next call on the source.
struct DecodedPacket {
  std::vector<PcmBuffer> buffers;
};
// A packet of another track, read and dropped.
struct OtherTrackPacket {};
// The demuxer or decoder reported malformed data; `reason` is its text.
struct MalformedPacket {
  std::string reason;
};
// The demuxer reached the end of the data; `text` is the library's text.
struct EndOfData {
  std::string text;
};
using PacketStep = std::variant<DecodedPacket, OtherTrackPacket, MalformedPacket, EndOfData>;

// The codec's own integrity check over the whole stream.
enum class IntegrityVerdict : uint8_t { NoResult, Match, Mismatch };

// What finishing the decoder gives: buffers it still held (valid until the
// next call) and the verdict of its integrity check.
struct DecoderFinish {
  std::vector<PcmBuffer> buffers;
  IntegrityVerdict verdict = IntegrityVerdict::NoResult;
};

class PacketSource {
 public:
  virtual ~PacketSource() = default;

  // The track's rate and channel count as its parameters give them, when
  // they do.
  virtual std::optional<uint32_t> track_rate() const = 0;
  virtual std::optional<uint32_t> track_channels() const = 0;

  // Reads the next packet and decodes it when it belongs to the track. An
  // error is any library failure that is neither malformed data nor the end
  // of the data.
  virtual Result<PacketStep, AudioError> next_packet() = 0;

  // Called once after EndOfData: drains the decoder and reports its check.
  virtual Result<DecoderFinish, AudioError> finish() = 0;
};

}  // namespace corvale::audio
