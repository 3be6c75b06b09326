// The pixel steps of a thumbnail: the fitted size, area-averaging
// resampling, EXIF orientation and flattening on white.
//
//   auto [w, h] = fit_in_box(4000, 3000, 384);          // 384 x 288
//   RgbaImage small = resample_area(image, w, h);
//   RgbaImage upright = apply_orientation(small, 6);     // a quarter turn
//   std::vector<uint8_t> rgb = flatten_on_white(upright);
#pragma once  // Map: docs/architecture.md#image

#include <cstdint>
#include <utility>
#include <vector>

#include "image/image_decode.h"

namespace corvale::image {

// The size that fits `width` x `height` into a `box` square keeping the
// aspect ratio: r = min(box / width, box / height) in double precision,
// each side side x r rounded half away from zero and at least 1. Smaller
// images are enlarged to touch the box.
std::pair<uint32_t, uint32_t> fit_in_box(uint32_t width, uint32_t height, uint32_t box);

// Whether EXIF orientation `orientation` (5..8) swaps width and height.
bool orientation_swaps_sides(uint16_t orientation);

// `image` resampled to `width` x `height` (each at least 1): every output
// pixel is the average of the source area it covers, partly covered source
// pixels weighted by their covered fraction, every channel alone.
RgbaImage resample_area(const RgbaImage& image, uint32_t width, uint32_t height);

// `image` turned and mirrored as EXIF orientation `orientation` asks
// (2 mirror, 3 half turn, 4 flip, 5 transpose, 6 quarter turn clockwise, 7
// transverse, 8 quarter turn anticlockwise); 1 and unknown values leave it.
RgbaImage apply_orientation(RgbaImage image, uint16_t orientation);

// The pixel walk of apply_orientation for any pixel size: writes the w x h
// picture at `from` (rows packed, `bytes_per_pixel` each) turned by
// `orientation` (2-8) to `to`, which holds the same number of bytes.
void orient_pixels(const uint8_t* from, uint32_t w, uint32_t h, size_t bytes_per_pixel,
                   uint16_t orientation, uint8_t* to);

// RGB of the same size: each channel c with alpha a becomes
// (c x a + (255 - a) x 255 + 127) / 255, truncating.
std::vector<uint8_t> flatten_on_white(const RgbaImage& image);

}  // namespace corvale::image
