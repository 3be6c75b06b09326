// PNG through libpng. libpng reports errors by a long jump; every function
// below that calls it sets its jump point first and owns nothing with a
// destructor between that point and its libpng calls.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/image_decoders.h"

namespace corvale::image::image_decoders {
namespace {

struct PngState {
  const unsigned char* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  char error[200] = {0};
};

void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->error, sizeof state->error, "PNG: %s", message ? message : "error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (length > state->size - state->pos) png_error(png, "unexpected end of file");
  std::memcpy(out, state->data + state->pos, length);
  state->pos += length;
}

// Reads the chunks before the image data. False with state.error set on a
// failure.
bool read_info(png_structp png, png_infop info, png_uint_32& width, png_uint_32& height,
               uint16_t& orientation) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  png_uint_32 exif_size = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &exif_size, &exif) != 0 && exif != nullptr)
    orientation = exif_orientation(exif, exif_size);
  return true;
}

// The size the IHDR chunk declares, read from the bytes themselves so that
// the limits are checked before libpng reads any further chunk.
bool declared_size(const std::string& bytes, uint32_t& width, uint32_t& height) {
  if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) return false;
  auto be32 = [&](size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  };
  width = be32(16);
  height = be32(20);
  return true;
}

// Sets the transformations that keep the file's own layout: palettes become
// RGB (RGBA with a tRNS chunk), low-bit grey 8 bits, 16 bits stay 16 in host
// order.
bool set_native(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
#endif
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

// Sets the transformations to 8-bit RGBA, once the size has been checked.
bool set_rgba(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool read_rows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

class PngDecoder final : public ImageDecoder {
 public:
  PngDecoder(std::string bytes, const ImageLimits& limits)
      : bytes_(std::move(bytes)), limits_(limits) {
    state_.data = reinterpret_cast<const unsigned char*>(bytes_.data());
    state_.size = bytes_.size();
  }
  ~PngDecoder() override {
    if (png_ != nullptr) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }

  Result<void, std::string> read_header() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, on_error, on_warning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (png_ == nullptr || info_ == nullptr) return Err{std::string("PNG: out of memory")};
    png_set_read_fn(png_, &state_, read_bytes);
    uint32_t declared_w = 0, declared_h = 0;
    if (declared_size(bytes_, declared_w, declared_h))
      TRY(check_dimensions(declared_w, declared_h, limits_));
    if (!read_info(png_, info_, width_, height_, orientation_)) return Err{std::string(state_.error)};
    TRY(check_dimensions(width_, height_, limits_));
    return {};
  }

  uint32_t width() const override { return width_; }
  uint32_t height() const override { return height_; }
  Result<uint16_t, std::string> orientation() override { return orientation_; }

  Result<RgbaImage, std::string> decode() override {
    TRY(check_memory(bytes_.size(), width_, height_, 1, limits_));
    if (!set_rgba(png_, info_)) return Err{std::string(state_.error)};
    if (png_get_rowbytes(png_, info_) != static_cast<size_t>(width_) * 4)
      return Err{std::string("PNG: unexpected row layout")};
    RgbaImage image = blank_image(width_, height_);
    std::vector<png_bytep> rows(height_);
    for (png_uint_32 y = 0; y < height_; ++y)
      rows[y] = image.pixels.data() + static_cast<size_t>(y) * width_ * 4;
    if (!read_rows(png_, rows.data())) return Err{std::string(state_.error)};
    return image;
  }

  Result<Picture, std::string> decode_picture() override {
    // 16-bit RGBA needs two RGBA-sized buffers of 8 bits.
    const unsigned buffers = png_get_bit_depth(png_, info_) == 16 ? 2 : 1;
    TRY(check_memory(bytes_.size(), width_, height_, buffers, limits_));
    if (!set_native(png_, info_)) return Err{std::string(state_.error)};
    Channels channels;
    switch (png_get_color_type(png_, info_)) {
      case PNG_COLOR_TYPE_GRAY: channels = Channels::Grey; break;
      case PNG_COLOR_TYPE_GRAY_ALPHA: channels = Channels::GreyAlpha; break;
      case PNG_COLOR_TYPE_RGB: channels = Channels::Rgb; break;
      case PNG_COLOR_TYPE_RGB_ALPHA: channels = Channels::Rgba; break;
      default: return Err{std::string("PNG: unexpected colour type")};
    }
    const int depth = png_get_bit_depth(png_, info_);
    if (depth != 8 && depth != 16) return Err{std::string("PNG: unexpected bit depth")};
    Picture picture = blank_picture(width_, height_, channels, static_cast<uint8_t>(depth));
    const size_t row_bytes = static_cast<size_t>(width_) * picture.bytes_per_pixel();
    if (png_get_rowbytes(png_, info_) != row_bytes)
      return Err{std::string("PNG: unexpected row layout")};
    std::vector<png_bytep> rows(height_);
    for (png_uint_32 y = 0; y < height_; ++y) rows[y] = picture.data.data() + y * row_bytes;
    if (!read_rows(png_, rows.data())) return Err{std::string(state_.error)};
    return picture;
  }

 private:
  std::string bytes_;
  ImageLimits limits_;
  PngState state_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  png_uint_32 width_ = 0;
  png_uint_32 height_ = 0;
  uint16_t orientation_ = 1;
};

}  // namespace

Opened open_png(std::string bytes, const ImageLimits& limits) {
  return open_decoder<PngDecoder>(std::move(bytes), limits);
}

}  // namespace corvale::image::image_decoders
