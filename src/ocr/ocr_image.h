// The OCR working image and the detector's input tensor.
//
// load_ocr_image (path), in order:
//   1. the file's bytes (read_image_file; at most the decoder's allocation
//      limit); an unreadable file is "<path>: <system error>";
//   2. the format from the leading bytes, else the name's extension;
//   3. the decoder over the header with sides of at most 16,384 pixels and
//      335,544,320 bytes of allocations (the decoder's texts on failure);
//   4. a zero side or more than 67,108,864 pixels: "OCR image exceeds pixel
//      budget", before any pixel is decoded;
//   5. the EXIF orientation, then the decode;
//   6. above 33,554,432 pixels an area-average reduction to fit 4096 x 4096
//      (image::fit_factor, each side round(side x factor), at least 1);
//   7. the orientation applied (after the reduction), then 8-bit RGB:
//      pictures with alpha composited over white (image/convert.h), the
//      others as to_rgb8.
// Every failure is ImageDecode. Box coordinates of the engine are pixels of
// this image.
//
// detector_input (working image W x H): scale = min(960 / max(W, H), 1) in
// f32; each side 32 x round(side x scale / 32), half away from zero, at
// least 32; a triangle resize to that size; the tensor [1, 3, H', W'] with
// plane 0 blue, 1 green, 2 red and each value byte / 127.5 - 1.
#pragma once  // Map: docs/architecture.md#ocr

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "image/picture.h"
#include "records/inference_error.h"

namespace corvale::ocr {

inline constexpr uint32_t kDecoderSideLimit = 16'384;
inline constexpr uint64_t kDecoderByteLimit = 335'544'320;
inline constexpr uint64_t kPixelBudget = 67'108'864;
inline constexpr uint64_t kReductionThreshold = 33'554'432;
inline constexpr uint32_t kReductionBox = 4096;
inline constexpr uint32_t kDetectorLongSide = 960;
inline constexpr uint32_t kDetectorGranule = 32;

inline constexpr std::string_view kPixelBudgetExceeded = "OCR image exceeds pixel budget";

// 8-bit RGB, upright, within the budgets above.
Result<image::Picture, records::InferenceError> load_ocr_image(const std::string& path);

// W' x H' of the detector input of a W x H image (both at least 1).
std::pair<uint32_t, uint32_t> detector_size(uint32_t width, uint32_t height);

struct DetectorInput {
  std::vector<float> values;  // 3 x height x width
  uint32_t width = 0;
  uint32_t height = 0;
};

// `image` must be 8-bit RGB of at least 1 x 1.
DetectorInput detector_input(const image::Picture& image);

// Plane-major blue, green, red of an 8-bit RGB picture into `out`, whose
// rows are `stride` values long (stride >= width), each byte / 127.5 - 1;
// `out` holds 3 x height x stride values, the rest of each row untouched.
void fill_bgr_planes(const image::Picture& rgb, uint32_t stride, float* out);

}  // namespace corvale::ocr
