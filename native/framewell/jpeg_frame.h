// From a decoded frame to the JPEG bytes framewell writes: crop to the
// visible rectangle, scale with libswscale's area filter to the output size
// (geometry.h) as 24-bit RGB, encode with libjpeg-turbo.
//
// Encoder settings, fixed: quality 90, 4:2:0 chroma subsampling, baseline,
// the library's default (integer) DCT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "media_file.h"

namespace corvale::framewell {

// Largest JPEG framewell writes.
inline constexpr size_t kMaxJpegBytes = 1'048'576;
inline constexpr int kJpegQuality = 90;

// JPEG bytes of `width` x `height` RGB pixels (rows `pitch` bytes apart);
// nullopt when encoding fails or the result exceeds `cap` bytes.
std::optional<std::string> encode_jpeg(const uint8_t* rgb, int width, int height, int pitch,
                                       size_t cap = kMaxJpegBytes);

// The cropped, scaled and encoded frame. Consumes the frame's crop.
std::optional<std::string> frame_to_jpeg(DecodedFrame decoded, uint32_t edge,
                                         size_t cap = kMaxJpegBytes);

}  // namespace corvale::framewell
