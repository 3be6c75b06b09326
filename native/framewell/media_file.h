// One video file opened with the FFmpeg libraries, for framewell's two jobs:
// its container duration and one decoded frame at a fraction of it.
//
//   auto file = MediaFile::open(path);           // nullopt: cannot be read
//   auto ms = file->duration_ms();                // nullopt: no known duration
//   auto frame = file->grab_frame(0.5);           // nullopt: no frame there
//
// The file is opened as "file:" + path with the protocol whitelist "file",
// so no name can reach another protocol or be read as an option. Library
// logging must be switched off by the caller (quiet_media_libraries) before
// anything is opened: framewell writes nothing to standard error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "geometry.h"

extern "C" {
struct AVFormatContext;
struct AVFrame;
}

namespace corvale::framewell {

// Sends every message of the FFmpeg libraries to nowhere.
void quiet_media_libraries();

// Most packets read after the seek while looking for a frame.
inline constexpr int kMaxPacketReads = 64;

struct FrameDeleter {
  void operator()(AVFrame* frame) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A decoded frame at its coded size (cropping left to the caller) and the
// visible rectangle chosen for it (choose_crop_rect).
struct DecodedFrame {
  FramePtr frame;
  CropRect crop;
};

class MediaFile {
 public:
  static std::optional<MediaFile> open(const std::string& path);

  // The container duration truncated to whole milliseconds; nullopt when it
  // is unknown or negative.
  std::optional<uint64_t> duration_ms() const;

  // Seeks backward to the key frame at or before duration x `fraction`
  // (0..1) and decodes the first frame of the first video stream that
  // follows, reading at most kMaxPacketReads packets; the decoder's delayed
  // frames are drained when the file ends. Frames outside 1..8192 either
  // way are refused.
  std::optional<DecodedFrame> grab_frame(double fraction);

 private:
  struct FormatCloser {
    void operator()(AVFormatContext* context) const;
  };
  explicit MediaFile(AVFormatContext* context) : format_(context) {}
  std::unique_ptr<AVFormatContext, FormatCloser> format_;
};

}  // namespace corvale::framewell
