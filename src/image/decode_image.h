// One call from an image file or image bytes to an upright picture in its
// own pixel format, under per-call limits.
//
//   auto decoded = TRY(decode_image(ImageSource::file(path), {.max_width = 16'384}));
//   decoded.picture            // upright: the EXIF orientation is applied
//   decoded.orientation        // the EXIF value that was found (1..8)
//
// The format comes from the first 16 bytes (sniff_image_format), the file
// name's extension when they show none. The limits are checked on the
// header before any pixel buffer exists: a side beyond max_width or
// max_height fails with "image dimensions W x H exceed the decoder limit of
// MW x MH", and max_bytes bounds the file's bytes plus the pixel buffers.
// GIF and animated WebP give their first frame. PNG keeps its grey, grey and
// alpha, RGB or RGBA layout and its 16 bits; JPEG gives grey or RGB; WebP
// RGBA; GIF RGBA. Other errors are the decoders' texts; an unreadable file
// is "<path>: <system error>".
#pragma once  // Map: docs/architecture.md#image

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "image/image_decode.h"
#include "image/picture.h"

namespace corvale::image {

struct ImageSource {
  std::string path;                  // the file to read, or only a name for the extension
  std::optional<std::string> bytes;  // the image's bytes when they are in memory

  static ImageSource file(std::string path) { return {std::move(path), std::nullopt}; }
  static ImageSource memory(std::string bytes, std::string name = {}) {
    return {std::move(name), std::move(bytes)};
  }
};

struct DecodedImage {
  Picture picture;
  uint16_t orientation = 1;
};

Result<DecodedImage, std::string> decode_image(const ImageSource& source,
                                               const ImageLimits& limits = {});

// The bytes of the image file at `path`; a file larger than `max_bytes` is
// refused unread ("image file of N bytes exceeds the decoder's memory limit
// of M bytes"), an unreadable one is "<path>: <system error>".
Result<std::string, std::string> read_image_file(const std::string& path, uint64_t max_bytes);

// The format of image bytes: from their first 16 bytes, else from the
// extension of `name`; "unsupported image format" when neither tells.
Result<ImageFormat, std::string> image_format_of(std::string_view bytes, std::string_view name);

// The EXIF orientation (1..8) of image bytes: the APP1 segment of a JPEG,
// the eXIf chunk of a PNG, the EXIF chunk of a WebP; 1 without one, for an
// unknown format or an unreadable header.
uint16_t read_orientation(std::string_view bytes);

// `picture` turned and mirrored as EXIF orientation `orientation` asks
// (2 mirror, 3 half turn, 4 flip, 5 transpose, 6 quarter turn clockwise,
// 7 transverse, 8 quarter turn anticlockwise); 1 and unknown values leave it.
Picture apply_orientation(Picture picture, uint16_t orientation);

}  // namespace corvale::image
