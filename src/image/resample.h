// Resizing a picture in its own pixel format.
//
//   Picture model_input = resize_separable(picture, 224, 224, Kernel::Triangle);
//   Picture fitted = reduce_area_average(picture, fit_factor(w, h, 4096, 4096));
//   Picture thumb = scale_thumbnail(picture, 256, 171);
//
// The separable resampler makes a vertical pass into a 32-bit float
// intermediate, then a horizontal pass. Output sample i of a side with
// ratio = source / target is centred at (i + 0.5) x ratio in source
// coordinates; with scale = max(ratio, 1) the kernel reads source pixel j
// (centre j + 0.5) with weight k((j + 0.5 - centre) / scale) over the window
// centre +- radius x scale cut at the borders, the weights (computed in
// double) divided by their sum and then held as floats. Each pass adds
// weight x sample in float from the window's first pixel on; the results
// are rounded half away from zero and clamped to the sample range. Equal
// sizes return the picture unchanged.
#pragma once  // Map: docs/architecture.md#image

#include <cstdint>

#include "image/picture.h"

namespace corvale::image {

enum class Kernel : uint8_t {
  Triangle,    // radius 1: max(0, 1 - |x|)
  CatmullRom,  // radius 2, cubic with B = 0, C = 0.5
};

// The kernel's value at x (its formula as the enum states).
double kernel_weight(Kernel kernel, double x);

// `picture` resized to `width` x `height` (each at least 1), stretched or
// squeezed to the new aspect ratio, never cropped.
Picture resize_separable(const Picture& picture, uint32_t width, uint32_t height, Kernel kernel);

// The factor that fits `width` x `height` into `box_width` x `box_height`:
// the smaller of the two side ratios, in double precision.
double fit_factor(uint32_t width, uint32_t height, uint32_t box_width, uint32_t box_height);

// Area-averaging reduction by `factor` (at most 1; larger factors count as
// 1): each side becomes round(side x factor), at least 1; source pixel x of
// a side belongs to target pixel floor(x x target / source), so every
// source pixel is counted in exactly one target pixel, and each target
// sample is the rounded mean of its source samples.
Picture reduce_area_average(const Picture& picture, double factor);

// The thumbnail scaler: to `width` x `height` by area averaging (as above)
// when neither side grows, by the triangle resampler when one does.
Picture scale_thumbnail(const Picture& picture, uint32_t width, uint32_t height);

}  // namespace corvale::image
