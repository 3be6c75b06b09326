// FlacMd5: the stream MD5 that FLAC stores in STREAMINFO, recomputed over the
// decoded samples (libavcodec does not check it). FLAC hashes every sample
// in frame order, channels interleaved, as a signed little-endian integer of
// ceil(bits per sample / 8) bytes.
#pragma once  // Map: docs/architecture.md#audio

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/packet_source.h"
#include "base/hash.h"

struct AVCodecParameters;
struct AVFrame;

namespace corvale::audio {

class FlacMd5 {
 public:
  // The check for a FLAC track; absent when STREAMINFO is missing or its
  // signature is all zeros (the encoder did not compute one).
  static std::optional<FlacMd5> from_streaminfo(const AVCodecParameters* par);

  FlacMd5(FlacMd5&&) = default;
  FlacMd5& operator=(FlacMd5&&) = default;

  // Hashes one decoded frame (16- or 32-bit samples, planar or not).
  void update(const AVFrame& frame);

  // Match or Mismatch of everything hashed so far against the signature.
  IntegrityVerdict verdict();

 private:
  FlacMd5(std::array<uint8_t, 16> expected, int bits);
  std::array<uint8_t, 16> expected_;
  int bits_;
  std::unique_ptr<Md5> md5_;
  std::vector<uint8_t> scratch_;
};

}  // namespace corvale::audio
