/*
 * Recognises image formats, opens the matching decoder and supplies the helpers that decoders
 * build on. A format comes from leading bytes or from a file name; open_image_decoder then passes
 * ownership of the bytes to that format's opener. The limit checks return an error text rather
 * than allocating, so they have to run before the buffers they guard. exif_orientation works on
 * its own over raw bytes and reports every failure as 1.
 */
#include "image/image_decode.h"

#include <libexif/exif-data.h>

#include <cstring>
#include <vector>

#include "base/ascii.h"
#include "scan/media_kind.h"
#include "image/image_decoders.h"

namespace corvale::image {

std::optional<ImageFormat> sniff_image_format(std::string_view head) {
  if (head.starts_with("\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (head.starts_with("\x89PNG\r\n\x1A\n")) return ImageFormat::Png;
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return ImageFormat::Gif;
  // Bytes 4 to 7 hold a length and are not compared. The size test must come first, since
  // substr(8, 4) throws on a view shorter than 8 bytes.
  if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP")
    return ImageFormat::WebP;
  return std::nullopt;
}

std::optional<ImageFormat> image_format_for_extension(std::string_view path) {
  const auto ext = scan::file_name_extension(scan::path_file_name(path));
  if (!ext) return std::nullopt;
  if (ascii_iequals(*ext, "jpg") || ascii_iequals(*ext, "jpeg")) return ImageFormat::Jpeg;
  if (ascii_iequals(*ext, "png")) return ImageFormat::Png;
  if (ascii_iequals(*ext, "webp")) return ImageFormat::WebP;
  if (ascii_iequals(*ext, "gif")) return ImageFormat::Gif;
  return std::nullopt;
}

uint16_t exif_orientation(const uint8_t* data, size_t size) {
  static constexpr unsigned char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  // libexif finds the block behind JPEG markers or after "Exif\0\0"; a raw
  // TIFF block (PNG eXIf, WebP EXIF) gets the header put in front.
  std::vector<unsigned char> framed;
  // The two TIFF byte-order marks, little-endian "II" and big-endian "MM". The size is tested
  // first so that memcmp stays inside the data.
  const bool tiff = size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 ||
                                  std::memcmp(data, "MM\0*", 4) == 0);
  if (tiff) {
    framed.assign(kExifHeader, kExifHeader + sizeof kExifHeader);
    framed.insert(framed.end(), data, data + size);
    // `data` now points into `framed`, which is declared outside this block so that it outlives
    // the parsing below.
    data = framed.data();
    size = framed.size();
  }
  // libexif takes an unsigned int; without this test a larger size would be cut to its low 32 bits
  // by the cast.
  if (size > UINT32_MAX) return 1;
  ExifData* exif = exif_data_new_from_data(data, static_cast<unsigned int>(size));
  if (exif == nullptr) return 1;
  uint16_t value = 1;
  // The entry belongs to `exif`, so its value has to be copied out before exif_data_unref.
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  // exif_get_short reads two bytes, so both the declared format and the real size are checked
  // first.
  if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 &&
      entry->size >= 2) {
    // The byte order decides the value: bytes 00 06 are 6 in big-endian order but 1536 in
    // little-endian, which the range test would drop.
    const ExifShort v = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    if (v >= 1 && v <= 8) value = v;
  }
  exif_data_unref(exif);
  return value;
}

// The default for decoders that produce just 8-bit RGBA. The pixel buffer is moved, so no second
// one is made.
Result<Picture, std::string> ImageDecoder::decode_picture() {
  RgbaImage rgba = TRY(decode());
  Picture picture;
  picture.width = rgba.width;
  picture.height = rgba.height;
  picture.channels = Channels::Rgba;
  picture.bits = 8;
  picture.data = std::move(rgba.pixels);
  return picture;
}

Picture blank_picture(uint32_t width, uint32_t height, Channels channels, uint8_t bits) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  picture.bits = bits;
  // bits / 8 is the bytes per sample: 1 for 8 bits, 2 for 16.
  picture.data.assign(picture.sample_count() * (bits / 8), 0);
  return picture;
}

Result<std::unique_ptr<ImageDecoder>, std::string> open_image_decoder(ImageFormat format,
                                                                      std::string bytes,
                                                                      const ImageLimits& limits) {
  switch (format) {
    case ImageFormat::Jpeg: return image_decoders::open_jpeg(std::move(bytes), limits);
    case ImageFormat::Png: return image_decoders::open_png(std::move(bytes), limits);
    case ImageFormat::WebP: return image_decoders::open_webp(std::move(bytes), limits);
    case ImageFormat::Gif: return image_decoders::open_gif(std::move(bytes), limits);
  }
  // Reached only by a value outside the enumerators, as each case returns.
  return Err{std::string("unsupported image format")};
}

namespace image_decoders {

Result<void, std::string> check_dimensions(uint64_t width, uint64_t height,
                                           const ImageLimits& limits) {
  // The limits are inclusive: with the defaults a side of 16,384 passes and 16,385 fails.
  if (width > limits.max_width || height > limits.max_height)
    return Err{"image dimensions " + std::to_string(width) + " x " + std::to_string(height) +
               " exceed the decoder limit of " + std::to_string(limits.max_width) + " x " +
               std::to_string(limits.max_height)};
  return {};
}

Result<void, std::string> check_memory(size_t file_bytes, uint64_t width, uint64_t height,
                                       unsigned buffers, const ImageLimits& limits) {
  // 128 bits because callers may raise the side limits to the 32-bit maximum, where width x height
  // x 4 no longer fits 64 bits. With the default limit, 8000 x 6000 and one buffer need
  // 192,000,000 bytes, leaving 9,326,592 for the file.
  const unsigned __int128 need =
      static_cast<unsigned __int128>(width) * height * 4 * buffers + file_bytes;
  if (need > limits.max_bytes)
    return Err{"decoding a " + std::to_string(width) + " x " + std::to_string(height) +
               " image exceeds the decoder's memory limit of " +
               std::to_string(limits.max_bytes) + " bytes"};
  return {};
}

RgbaImage blank_image(uint32_t width, uint32_t height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  // The cast comes first so that the whole product is computed in size_t, not in 32 bits.
  image.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  return image;
}

}  // namespace image_decoders
}  // namespace corvale::image
