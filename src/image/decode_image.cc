/*
 * Reads an image from a path or from memory and returns it upright. decode_image drives the
 * sequence: it gets the bytes under the size limit, settles the format, hands the bytes to a
 * decoder, asks that for the orientation and then the pixels, and turns the result.
 * read_orientation stops before the pixels and falls back to 1 instead of reporting an error.
 */
#include "image/decode_image.h"

#include "image/image_ops.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <utility>

namespace corvale::image {
namespace {

// Enough for the longest signature sniff_image_format looks at, WebP's, which ends at byte 12.
constexpr size_t kHeadBytes = 16;

}  // namespace

Result<std::string, std::string> read_image_file(const std::string& path, uint64_t max_bytes) {
  // Opening at the end lets tellg() give the size, so an oversized file is refused before a buffer
  // is allocated.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return Err{path + ": " + std::strerror(errno)};
  const std::streamoff size = in.tellg();
  if (size < 0) return Err{path + ": " + std::strerror(errno)};
  if (static_cast<uint64_t>(size) > max_bytes)
    return Err{"image file of " + std::to_string(size) +
               " bytes exceeds the decoder's memory limit of " + std::to_string(max_bytes) +
               " bytes"};
  std::string bytes(static_cast<size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) return Err{path + ": " + std::strerror(errno)};
  return bytes;
}

Result<ImageFormat, std::string> image_format_of(std::string_view bytes, std::string_view name) {
  // The content wins over the name: PNG bytes called "a.jpg" are opened as PNG. The name counts
  // only when no signature matches.
  if (auto sniffed = sniff_image_format(bytes.substr(0, kHeadBytes))) return *sniffed;
  if (auto named = image_format_for_extension(name)) return *named;
  return Err{std::string("unsupported image format")};
}

Result<DecodedImage, std::string> decode_image(const ImageSource& source,
                                               const ImageLimits& limits) {
  std::string bytes;
  if (source.bytes) {
    if (source.bytes->size() > limits.max_bytes)
      return Err{"image of " + std::to_string(source.bytes->size()) +
                 " bytes exceeds the decoder's memory limit of " +
                 std::to_string(limits.max_bytes) + " bytes"};
    bytes = *source.bytes;
  } else {
    bytes = TRY(read_image_file(source.path, limits.max_bytes));
  }
  // Must come before the next line, which moves `bytes` into the decoder and leaves nothing to
  // sniff.
  const ImageFormat format = TRY(image_format_of(bytes, source.path));
  auto decoder = TRY(open_image_decoder(format, std::move(bytes), limits));
  DecodedImage out;
  out.orientation = TRY(decoder->orientation());
  Picture picture = TRY(decoder->decode_picture());
  // The picture is already turned here, while out.orientation still holds the value found; a
  // caller that applies it again would turn the picture twice.
  out.picture = apply_orientation(std::move(picture), out.orientation);
  return out;
}

uint16_t read_orientation(std::string_view bytes) {
  auto format = sniff_image_format(bytes.substr(0, std::min(bytes.size(), kHeadBytes)));
  if (!format) return 1;
  if (*format == ImageFormat::Jpeg)
    return exif_orientation(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // Only the header is read here, so the pixel limits do not apply.
  const ImageLimits header_only{std::numeric_limits<uint32_t>::max(),
                                std::numeric_limits<uint32_t>::max(),
                                std::numeric_limits<uint64_t>::max()};
  // The decoder owns its input, so the view is copied whole even though just the header matters.
  auto decoder = open_image_decoder(*format, std::string(bytes), header_only);
  if (!decoder.ok()) return 1;
  auto value = (*decoder)->orientation();
  return value.ok() ? *value : 1;
}

Picture apply_orientation(Picture picture, uint16_t orientation) {
  if (orientation < 2 || orientation > 8) return picture;
  // The copy supplies the pixel format and a buffer of the right size, and orient_pixels then
  // overwrites the pixels. It cannot work in place, because it would read pixels it had already
  // replaced.
  Picture out = picture;
  if (orientation_swaps_sides(orientation)) std::swap(out.width, out.height);
  orient_pixels(picture.data.data(), picture.width, picture.height, picture.bytes_per_pixel(),
                orientation, out.data.data());
  return out;
}

}  // namespace corvale::image
