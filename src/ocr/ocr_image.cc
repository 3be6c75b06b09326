/*
 * Turns an image file into the upright 8-bit RGB picture that the OCR works on, and such a picture
 * into the normalised float planes the detector reads. Loading stops at the first step that fails
 * and passes that step's text on through decode_error, so a caller sees one error kind with
 * differing messages. The cheap checks on the header come before the decode, and the large buffers
 * are let go or shrunk before further copies are made. For the detector, the target size is worked
 * out first, then the picture is resized to it and written out plane by plane. The functions share
 * no state beyond the constants in the header.
 */
#include "ocr/ocr_image.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "image/convert.h"
#include "image/decode_image.h"
#include "image/image_decode.h"
#include "image/resample.h"

namespace corvale::ocr {

using records::InferenceError;
using records::InferenceErrorKind;

namespace {

InferenceError decode_error(std::string text) {
  return {InferenceErrorKind::ImageDecode, std::move(text)};
}

}  // namespace

Result<image::Picture, InferenceError> load_ocr_image(const std::string& path) {
  const image::ImageLimits limits{.max_width = kDecoderSideLimit,
                                  .max_height = kDecoderSideLimit,
                                  .max_bytes = kDecoderByteLimit};
  auto bytes = image::read_image_file(path, limits.max_bytes);
  if (!bytes.ok()) return Err{decode_error(std::move(bytes.error()))};
  auto format = image::image_format_of(*bytes, path);
  if (!format.ok()) return Err{decode_error(std::move(format.error()))};
  // The format has to be known before this call, because the bytes are moved into the decoder and
  // must not be read afterwards.
  auto decoder = image::open_image_decoder(*format, std::move(*bytes), limits);
  if (!decoder.ok()) return Err{decode_error(std::move(decoder.error()))};
  image::ImageDecoder& d = **decoder;

  const uint64_t width = d.width();
  const uint64_t height = d.height();
  // The sides are held in 64 bits so the product cannot wrap. The side limit alone does not keep
  // the budget: 16,384 x 16,384 is 268,435,456 pixels, four times what is allowed.
  if (width == 0 || height == 0 || width * height > kPixelBudget) {
    return Err{decode_error(std::string(kPixelBudgetExceeded))};
  }
  // Orientation comes from the decoder, so it must be read before the reset below destroys it.
  auto orientation = d.orientation();
  if (!orientation.ok()) return Err{decode_error(std::move(orientation.error()))};
  auto decoded = d.decode_picture();
  if (!decoded.ok()) return Err{decode_error(std::move(decoded.error()))};
  image::Picture picture = std::move(*decoded);
  decoder->reset();  // the file's bytes go before the next copy is made

  if (width * height > kReductionThreshold) {
    // The box is square, so fitting before the rotation gives the same factor as fitting after it,
    // and the rotation then handles fewer pixels. A picture of 8000 x 6000 has 48,000,000 pixels
    // and becomes 4096 x 3072.
    picture = image::reduce_area_average(
        picture, image::fit_factor(picture.width, picture.height, kReductionBox, kReductionBox));
  }
  picture = image::apply_orientation(std::move(picture), *orientation);
  if (picture.channels == image::Channels::Rgb && picture.bits == 8) return picture;
  // Text on a transparent background stays readable on white.
  return picture.has_alpha() ? image::composite_over_white(picture) : image::to_rgb8(picture);
}

std::pair<uint32_t, uint32_t> detector_size(uint32_t width, uint32_t height) {
  const float scale = std::min(
      static_cast<float>(kDetectorLongSide) / static_cast<float>(std::max(width, height)), 1.0f);
  const auto side = [scale](uint32_t s) {
    // Each side is rounded to the granule by itself, so the aspect ratio can shift a little: 1920
    // x 1080 has scale 0.5 and gives 960 x 544, since 540 / 32 = 16.875 rounds to 17. A thin side
    // may round to zero steps, which the maximum below lifts to one granule.
    const float steps = std::round(static_cast<float>(s) * scale / kDetectorGranule);
    return std::max(kDetectorGranule, static_cast<uint32_t>(steps) * kDetectorGranule);
  };
  return {side(width), side(height)};
}

void fill_bgr_planes(const image::Picture& rgb, uint32_t stride, float* out) {
  // Planes are spaced by the stride, not the picture's width: with a stride of 8 and two rows,
  // green starts at value 16 even if the picture is 5 pixels wide.
  const size_t plane = static_cast<size_t>(stride) * rgb.height;
  for (uint32_t y = 0; y < rgb.height; ++y) {
    const uint8_t* row = rgb.data.data() + static_cast<size_t>(y) * rgb.width * 3;
    float* blue = out + static_cast<size_t>(y) * stride;
    float* green = blue + plane;
    float* red = green + plane;
    for (uint32_t x = 0; x < rgb.width; ++x) {
      // The source pixel is red, green, blue, so its first byte goes to the last plane. Byte 0
      // becomes -1 and byte 255 becomes 1.
      red[x] = static_cast<float>(row[3 * x]) / 127.5f - 1.0f;
      green[x] = static_cast<float>(row[3 * x + 1]) / 127.5f - 1.0f;
      blue[x] = static_cast<float>(row[3 * x + 2]) / 127.5f - 1.0f;
    }
  }
}

DetectorInput detector_input(const image::Picture& image) {
  const auto [w, h] = detector_size(image.width, image.height);
  const image::Picture resized = image::resize_separable(image, w, h, image::Kernel::Triangle);
  DetectorInput input;
  input.width = w;
  input.height = h;
  // The stride passed below equals the resized width, so no padding is left and each of these
  // zeros is overwritten.
  input.values.assign(size_t{3} * w * h, 0.0f);
  fill_bgr_planes(resized, w, input.values.data());
  return input;
}

}  // namespace corvale::ocr
