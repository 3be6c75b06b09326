// The PacketSource of a file read with FFmpeg's libavformat and libavcodec.
//
// The file is opened read-only and close-on-exec and read through our own
// 65,536-byte AVIOContext. The probe (hinted by the extension of the path's
// final component) accepts only WAV, the ISO base media family, ADTS AAC,
// MPEG audio, native FLAC and Ogg; the decoders only linear PCM, AAC,
// MP1/MP2/MP3, FLAC and Vorbis. Anything else is a decode error, so that a
// caller can fall back to a conversion. The track is the first audio
// stream; the others are discarded by the demuxer. Encoder delay and padding
// are kept (no gapless trimming, edit lists ignored), decoders run on one
// thread with checksum checks on, and for FLAC the decoded samples are
// hashed as FLAC defines its stream MD5 and compared with STREAMINFO at the
// end (an all-zero signature gives no verdict).
#pragma once  // Map: docs/architecture.md#audio

#include <memory>
#include <string>

#include "audio/audio_error.h"
#include "audio/packet_source.h"
#include "base/result.h"

namespace corvale::audio {

// Fails with AudioErrorKind::Io when the file cannot be opened, and with
// AudioErrorKind::Decode (the library's text, "missing audio track" or
// "unsupported codec: <name>") when its content is refused.
Result<std::unique_ptr<PacketSource>, AudioError> open_library_source(const std::string& path);

}  // namespace corvale::audio
