// Pixel format conversions of a picture and the JPEG encoder.
//
//   Picture rgb = to_rgb8(picture);                  // model input
//   Picture flat = composite_over_white(picture);    // 8-bit RGB on white
//   Picture grey = luma_grey(picture);               // 8-bit grey
//   std::string jpeg = TRY(encode_jpeg(rgb, 72, ChromaSampling::Full));
#pragma once  // Map: docs/architecture.md#image

#include <cstdint>
#include <string>

#include "base/result.h"
#include "image/picture.h"

namespace corvale::image {

// 8-bit RGB: grey copied to the three channels, alpha dropped without
// blending, 16-bit samples scaled by round(v x 255 / 65535).
Picture to_rgb8(const Picture& picture);

// 8-bit RGBA as to_rgb8, alpha kept (scaled) or 255 when there is none.
Picture to_rgba8(const Picture& picture);

// 8-bit RGB over a white background: the picture as to_rgba8, then each
// colour channel c with alpha a becomes (c x a + (255 - a) x 255 + 127) /
// 255 in integer arithmetic (truncating).
Picture composite_over_white(const Picture& picture);

// 8-bit grey by luma: each channel times 1/max in 32-bit float, grey =
// 0.2126 R + 0.7152 G + 0.0722 B, times 255, rounded half away from zero
// and clamped; alpha ignored; a grey picture keeps its values (16 bits
// scaled as to_rgb8).
Picture luma_grey(const Picture& picture);

enum class ChromaSampling : uint8_t { Full /* 4:4:4 */, Half /* 4:2:2 */, Quarter /* 4:2:0 */ };

// A baseline JPEG of `picture` (8-bit grey stays grey; any other format is
// made 8-bit RGB by to_rgb8) at `quality` (1..100); the encoder's failure
// is "JPEG encode: <libjpeg-turbo's text>".
Result<std::string, std::string> encode_jpeg(const Picture& picture, int quality,
                                             ChromaSampling sampling);

}  // namespace corvale::image
