// The four decoders behind open_image_decoder (image_decode.h), one file
// each, and the checks they share.
#pragma once  // Map: docs/architecture.md#image

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "image/image_decode.h"

namespace corvale::image::image_decoders {

using Opened = Result<std::unique_ptr<ImageDecoder>, std::string>;

Opened open_jpeg(std::string bytes, const ImageLimits& limits);
Opened open_png(std::string bytes, const ImageLimits& limits);
Opened open_webp(std::string bytes, const ImageLimits& limits);
Opened open_gif(std::string bytes, const ImageLimits& limits);

// The header check every decoder runs: both sides within the limits.
Result<void, std::string> check_dimensions(uint64_t width, uint64_t height,
                                           const ImageLimits& limits);

// The memory check before a decode: the file's bytes plus `buffers` RGBA
// buffers of width x height within max_bytes.
Result<void, std::string> check_memory(size_t file_bytes, uint64_t width, uint64_t height,
                                       unsigned buffers, const ImageLimits& limits);

// A decoder of type D over `bytes`, once its read_header() succeeded.
template <class D>
Opened open_decoder(std::string bytes, const ImageLimits& limits) {
  auto decoder = std::make_unique<D>(std::move(bytes), limits);
  TRY(decoder->read_header());
  return std::unique_ptr<ImageDecoder>(std::move(decoder));
}

// A width x height RGBA image of zeros (transparent black).
RgbaImage blank_image(uint32_t width, uint32_t height);

}  // namespace corvale::image::image_decoders
