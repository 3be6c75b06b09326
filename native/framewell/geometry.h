// The picture arithmetic of framewell: which part of a decoded frame is the
// visible picture, and how large the written JPEG is.
#pragma once

#include <cstdint>
#include <optional>

namespace corvale::framewell {

// Decoded frames larger than this either way are refused.
inline constexpr int kMaxFrameSide = 8192;

struct CropRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const CropRect&, const CropRect&) = default;
};

// The display aperture the decoder reported, as offsets and size (each may
// be anything a file claims).
struct Aperture {
  int64_t x = 0, y = 0, width = 0, height = 0;
};

// The visible part of a `frame_width` x `frame_height` frame (each 1..8192):
// the aperture when given, with x, y >= 0, width, height > 0 and inside the
// frame; else (0, 0, declared) when the stream's declared size is non-zero
// and within the frame; else the whole frame.
CropRect choose_crop_rect(int frame_width, int frame_height, std::optional<Aperture> aperture,
                          int64_t declared_width, int64_t declared_height);

struct Size {
  int32_t width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The output size of a crop of `width` x `height` (each >= 1) fitted into an
// `edge` square: with L the larger side, (w*E/L, h*E/L) by integer division
// (each at least 1) when L > E, else unchanged (never enlarged).
Size output_size(int32_t width, int32_t height, uint32_t edge);

}  // namespace corvale::framewell
