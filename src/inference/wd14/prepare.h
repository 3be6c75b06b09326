// The WD14 model input of an image and the choice of tags from the model's
// probabilities.
//
// prepare_wd14_input (8-bit RGBA image, channel order): the 602,112 values
// of a [1, 448, 448, 3] tensor. The image (w x h, both at least 1, w x h at
// most 2^25 pixels, max(w, h)^2 x 3 at most 2^27 bytes, else ImageDecode
// "pixel/padding budget exceeded") is centred on a white square canvas of
// side s = max(w, h) at offsets ((s - w) / 2, (s - h) / 2) rounded down,
// each colour composited over white as (c x a + (255 - a) x 255 + 127) /
// 255 in integers; the canvas is resized to 448 x 448 with the Catmull-Rom
// resampler (image/resample.h; a 448 canvas is kept as it is) and emitted
// row by row, three values a pixel, R G B or B G R, each the 8-bit value
// as a float (no scaling).
//
// select_wd14_tags (probabilities, tag list, thresholds): in tag list order,
// after check_thresholds and a count check ("output length does not match
// CSV row count", InvalidModelConfiguration), every probability must be
// finite and within [0, 1] (OnnxInference "expected finite sigmoid
// probabilities in [0,1]", rating rows included); rows of category 9 are
// never emitted; a row is kept when p >= t / 10000 in 32-bit floats, t its
// by_tag threshold, else its by_category one, else default_bp; its
// confidence is round(p x 10000) in floats, halves away from zero. The list
// passes check_result_tags (more than 4096 kept tags is "too many result
// tags"); no partial list is ever returned.
#pragma once  // Map: docs/architecture.md#inference

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "image/image_decode.h"
#include "image/picture.h"
#include "inference/wd14/tag_csv.h"
#include "records/inference_error.h"
#include "records/tagger_checks.h"
#include "records/tagger_config.h"

namespace corvale::inference {

inline constexpr uint32_t kWd14Side = 448;
inline constexpr size_t kWd14InputValues = size_t{kWd14Side} * kWd14Side * 3;
inline constexpr uint64_t kWd14MaxPixels = uint64_t{1} << 25;
inline constexpr uint64_t kWd14MaxSquareBytes = uint64_t{1} << 27;

inline constexpr std::string_view kPreparedBudget = "pixel/padding budget exceeded";
inline constexpr std::string_view kOutputLength = "output length does not match CSV row count";
inline constexpr std::string_view kBadProbability = "expected finite sigmoid probabilities in [0,1]";

// True when a w x h image fits both budgets (w, h at least 1).
bool wd14_within_budget(uint64_t width, uint64_t height);

// The white square canvas with the image composited on it, before the
// resize (the first steps of prepare_wd14_input; the budgets unchecked).
image::Picture wd14_square_canvas(const image::RgbaImage& image);

Result<std::vector<float>, records::InferenceError> prepare_wd14_input(
    const image::RgbaImage& image, records::ChannelOrder order);

Result<std::vector<records::ResultTag>, records::InferenceError> select_wd14_tags(
    std::span<const float> probabilities, std::span<const Wd14Tag> tags,
    const records::Thresholds& thresholds);

}  // namespace corvale::inference
