// Image decoders shared by every picture reader: JPEG (libjpeg-turbo), PNG
// (libpng), WebP (libwebp, the first frame of an animation) and GIF (giflib,
// the first frame on a transparent canvas of the logical screen's size),
// each over the file's bytes in memory, with hard limits.
//
//   auto format = sniff_image_format(head).value_or(...extension...);
//   auto decoder = TRY(open_image_decoder(format, std::move(bytes)));
//   uint32_t w = decoder->width();                 // from the header alone
//   uint16_t turn = TRY(decoder->orientation());   // EXIF 1..8, 1 without one
//   RgbaImage image = TRY(decoder->decode());      // 8-bit RGBA, straight alpha
//
// Limits: a header wider or taller than 16,384 pixels is refused when the
// decoder opens ("image dimensions W x H exceed the decoder limit of 16384 x
// 16384"); decode() refuses to hold more than 201,326,592 bytes (the file's
// bytes and every pixel buffer it makes). Errors are the decoder's texts.
// Decoders are used by one thread at a time; the libraries' own error
// handling stays inside (libpng's long jump never crosses C++ frames that
// own resources).
#pragma once  // Map: docs/architecture.md#image

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "image/picture.h"

namespace corvale::image {

enum class ImageFormat : uint8_t { Jpeg, Png, WebP, Gif };

struct ImageLimits {
  uint32_t max_width = 16'384;
  uint32_t max_height = 16'384;
  uint64_t max_bytes = 201'326'592;  // 192 MiB
};

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width x height x 4, rows top to bottom
};

// The format the first bytes show (JPEG FF D8 FF, the PNG signature,
// "GIF87a"/"GIF89a", "RIFF" .... "WEBP"), or none.
std::optional<ImageFormat> sniff_image_format(std::string_view head);
// The format a file name's extension names (jpg, jpeg, png, webp, gif; ASCII
// case ignored), or none.
std::optional<ImageFormat> image_format_for_extension(std::string_view path);

// The EXIF orientation (1..8) of an APP1 segment search over JPEG bytes, or
// of a raw TIFF block with or without the "Exif\0\0" header; 1 when there is
// none or it is out of range.
uint16_t exif_orientation(const uint8_t* data, size_t size);

class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;
  virtual Result<uint16_t, std::string> orientation() = 0;
  virtual Result<RgbaImage, std::string> decode() = 0;
  // The pixels in the decoder's own format (8-bit RGBA unless the decoder
  // keeps more); like decode(), at most once a decoder.
  virtual Result<Picture, std::string> decode_picture();
};

// Reads the header of `bytes` in `format`; an unreadable header or one
// beyond the dimension limits is the decoder's text.
Result<std::unique_ptr<ImageDecoder>, std::string> open_image_decoder(
    ImageFormat format, std::string bytes, const ImageLimits& limits = {});

}  // namespace corvale::image
