// The length of a constant-bit-rate MPEG audio file (MP3, MP2, MP1) that
// carries no frame count of its own (no Xing, Info or VBRI frame).
//
//   if (auto length = constant_bitrate_length("/lib/a.mp3"))
//     ms = length->samples * 1000 / length->sample_rate;
//
// When every frame of a stream has one header (version, layer, bit rate,
// sample rate, mono or not) its frames lie at fixed places, so the size of
// the audio data gives their count. The audio data runs from the first
// frame (after any ID3v2 tags in front, an empty Xing/Info/VBRI frame
// skipped) to the file's end less an ID3v1 and APEv2 tag there. The stream
// is taken as constant only when all of these hold:
//   - the first 8 frames (or all frames of a shorter stream) follow one
//     another with that header;
//   - at a quarter, half and three quarters of the data, the first run of 4
//     frames with that header starts where a frame of the stream must start;
//   - near the end, such a run starts where a frame must start and frames of
//     that header continue up to the data's end (a cut-off last frame is
//     not counted; anything else there fails).
// "Where a frame must start": k whole frames from the first, either k x the
// frame size when every frame seen has one size, or k x the nominal size
// (samples x bit rate / 8 / rate) within one padding slot when the encoder
// pads some frames to keep the bit rate.
// A free-format stream (no bit rate in its headers), a variable-bit-rate one
// and anything unreadable give none. Reads at most 128 KiB of the file
// besides the tags' headers; a read failure gives none.
#pragma once  // Map: docs/architecture.md#assets

#include <cstdint>
#include <optional>
#include <string>

namespace corvale::assets {

struct MpegAudioLength {
  int64_t samples = 0;  // frames x samples a frame
  int sample_rate = 0;
  friend bool operator==(const MpegAudioLength&, const MpegAudioLength&) = default;
};

std::optional<MpegAudioLength> constant_bitrate_length(const std::string& path);

}  // namespace corvale::assets
