#include "audio/flac_md5.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace corvale::audio {

namespace {

constexpr size_t kStreamInfoBytes = 34;
constexpr size_t kMd5Offset = 18;

}  // namespace

FlacMd5::FlacMd5(std::array<uint8_t, 16> expected, int bits)
    : expected_(expected), bits_(bits), md5_(std::make_unique<Md5>()) {}

std::optional<FlacMd5> FlacMd5::from_streaminfo(const AVCodecParameters* par) {
  const uint8_t* data = par->extradata;
  size_t size = par->extradata_size > 0 ? static_cast<size_t>(par->extradata_size) : 0;
  // Some containers keep the "fLaC" marker and the block header in front.
  if (size >= 8 + kStreamInfoBytes && std::memcmp(data, "fLaC", 4) == 0) {
    data += 8;
    size -= 8;
  }
  if (data == nullptr || size < kStreamInfoBytes) return std::nullopt;
  // Bits per sample: five bits after the 20-bit rate and 3-bit channel count.
  const int bits = (((data[12] & 0x01) << 4) | (data[13] >> 4)) + 1;
  if (bits < 4 || bits > 32) return std::nullopt;
  std::array<uint8_t, 16> expected;
  std::copy_n(data + kMd5Offset, 16, expected.begin());
  if (std::all_of(expected.begin(), expected.end(), [](uint8_t b) { return b == 0; })) {
    return std::nullopt;
  }
  return FlacMd5(expected, bits);
}

void FlacMd5::update(const AVFrame& frame) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const AVSampleFormat packed = av_get_packed_sample_fmt(format);
  if (packed != AV_SAMPLE_FMT_S16 && packed != AV_SAMPLE_FMT_S32) return;
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int channels = frame.ch_layout.nb_channels;
  const int width = packed == AV_SAMPLE_FMT_S16 ? 16 : 32;
  const int shift = std::max(0, width - bits_);
  const size_t bytes = static_cast<size_t>((bits_ + 7) / 8);
  const size_t count = static_cast<size_t>(frame.nb_samples) * static_cast<size_t>(channels);
  scratch_.resize(count * bytes);
  uint8_t* out = scratch_.data();
  for (int f = 0; f < frame.nb_samples; ++f) {
    for (int c = 0; c < channels; ++c) {
      const int plane = planar ? c : 0;
      const size_t index = planar ? static_cast<size_t>(f) : static_cast<size_t>(f) * channels + c;
      int32_t v;
      if (width == 16) {
        int16_t s;
        std::memcpy(&s, frame.extended_data[plane] + index * 2, 2);
        v = s;
      } else {
        std::memcpy(&v, frame.extended_data[plane] + index * 4, 4);
      }
      v >>= shift;
      const auto u = static_cast<uint32_t>(v);
      for (size_t b = 0; b < bytes; ++b) *out++ = static_cast<uint8_t>(u >> (8 * b));
    }
  }
  md5_->update(std::span<const uint8_t>(scratch_.data(), scratch_.size()));
}

IntegrityVerdict FlacMd5::verdict() {
  return md5_->finish() == expected_ ? IntegrityVerdict::Match : IntegrityVerdict::Mismatch;
}

}  // namespace corvale::audio
