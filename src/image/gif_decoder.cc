// GIF through giflib: the logical screen's size from the header; decoding
// reads records up to the first image and paints it, at its place and
// clipped to the screen, on a transparent canvas. Later frames are never
// read.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/image_decoders.h"

namespace corvale::image::image_decoders {
namespace {

// The read cursor giflib pulls its input through. `pos` never passes `size`, which keeps the
// subtraction in read_bytes from wrapping.
struct Source {
  const unsigned char* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};

// giflib's input callback. Near the end it hands over what is left: asked for 16 bytes with 10
// remaining, it copies 10 and returns 10, and giflib sees the short count as a failed read.
int read_bytes(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<Source*>(gif->UserData);
  if (length <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(length), source->size - source->pos);
  std::memcpy(out, source->data + source->pos, n);
  source->pos += n;
  return static_cast<int>(n);
}

// GifErrorString returns null for codes it does not know, so the number is shown instead.
std::string gif_text(int code) {
  const char* text = GifErrorString(code);
  return std::string("GIF: ") + (text != nullptr ? text : "error " + std::to_string(code));
}

// Holds one open GIF stream. giflib keeps a pointer to source_, which itself points into bytes_,
// so the object must stay at one address; open_decoder builds it on the heap and moves only the
// pointer. read_header() must succeed before the other calls, since gif_ is null until then.
// decode() consumes the stream and cannot be repeated.
class GifDecoder final : public ImageDecoder {
 public:
  GifDecoder(std::string bytes, const ImageLimits& limits)
      : bytes_(std::move(bytes)), limits_(limits) {
    source_.data = reinterpret_cast<const unsigned char*>(bytes_.data());
    source_.size = bytes_.size();
  }
  ~GifDecoder() override {
    // gif_ is still null when DGifOpen failed, and then there is nothing to close.
    if (gif_ != nullptr) DGifCloseFile(gif_, nullptr);
  }

  Result<void, std::string> read_header() {
    int error = 0;
    gif_ = DGifOpen(&source_, read_bytes, &error);
    if (gif_ == nullptr) return Err{gif_text(error)};
    return check_dimensions(width(), height(), limits_);
  }

  // giflib's sides are signed; a negative one becomes 0 rather than a huge unsigned number.
  uint32_t width() const override { return static_cast<uint32_t>(std::max(gif_->SWidth, 0)); }
  uint32_t height() const override { return static_cast<uint32_t>(std::max(gif_->SHeight, 0)); }
  Result<uint16_t, std::string> orientation() override { return uint16_t{1}; }

  Result<RgbaImage, std::string> decode() override {
    // One RGBA buffer, the canvas, is counted: a 1000 x 500 screen needs 2,000,000 bytes plus the
    // file's own.
    TRY(check_memory(bytes_.size(), width(), height(), 1, limits_));
    // Kept across the loop because a graphics control block comes before the image it describes.
    // The initial value is -1, which no pixel index equals.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return Err{gif_text(gif_->Error)};
      if (type == TERMINATE_RECORD_TYPE) return Err{std::string("GIF: no image in the file")};
      if (type == EXTENSION_RECORD_TYPE) {
        TRY(read_extension(transparent));
      } else if (type == IMAGE_DESC_RECORD_TYPE) {
        if (DGifGetImageDesc(gif_) == GIF_ERROR) return Err{gif_text(gif_->Error)};
        return paint_first_image(transparent);
      }
    }
  }

 private:
  // Reads one extension; a graphics control block sets the transparent index.
  Result<void, std::string> read_extension(int& transparent) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return Err{gif_text(gif_->Error)};
    // block[0] is the length of the data that starts at block + 1. A block that giflib cannot
    // parse leaves the index as it was.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
      GraphicsControlBlock control;
      if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
        transparent = control.TransparentColor;
    }
    // The remaining sub-blocks have to be read up to the terminator, where giflib sets `block` to
    // null; otherwise the next record type would be read from the middle of this extension.
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return Err{gif_text(gif_->Error)};
    }
    return {};
  }

  Result<RgbaImage, std::string> paint_first_image(int transparent) {
    const GifImageDesc& desc = gif_->Image;
    // The image's own colour table takes precedence over the one for the whole screen.
    const ColorMapObject* colors = desc.ColorMap != nullptr ? desc.ColorMap : gif_->SColorMap;
    if (colors == nullptr) return Err{std::string("GIF: the image has no colour table")};
    if (desc.Width <= 0 || desc.Height <= 0) return Err{std::string("GIF: empty image")};
    // The image may be larger than the screen read_header() checked, and the line buffer is sized
    // by the image's width, so its sides need their own check.
    TRY(check_dimensions(static_cast<uint64_t>(desc.Width), static_cast<uint64_t>(desc.Height),
                         limits_));
    RgbaImage image = blank_image(width(), height());
    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    // Interlaced images store rows in four passes.
    static constexpr int kStart[] = {0, 4, 2, 1};
    // For 10 rows the passes visit 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9, so each
    // row is read once.
    static constexpr int kStep[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = desc.Interlace ? kStart[pass] : 0;
      const int step = desc.Interlace ? kStep[pass] : 1;
      for (int row = start; row < desc.Height; row += step) {
        // A row outside the screen must still be read, because the compressed rows come in
        // sequence; clipping therefore follows the read.
        if (DGifGetLine(gif_, line.data(), desc.Width) == GIF_ERROR)
          return Err{gif_text(gif_->Error)};
        const int64_t y = static_cast<int64_t>(desc.Top) + row;
        if (y < 0 || y >= static_cast<int64_t>(image.height)) continue;
        for (int col = 0; col < desc.Width; ++col) {
          const int64_t x = static_cast<int64_t>(desc.Left) + col;
          const int index = line[static_cast<size_t>(col)];
          // Skipped pixels keep the canvas's transparent black. The last test also keeps an index
          // beyond the colour table from reading past its end.
          if (x < 0 || x >= static_cast<int64_t>(image.width) || index == transparent ||
              index >= colors->ColorCount)
            continue;
          // With a screen 100 wide, Left 10 and Top 2, row 0 and column 3 land on x 13, y 2, at
          // byte (2 x 100 + 13) x 4 = 852.
          uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
          const GifColorType& c = colors->Colors[index];
          p[0] = c.Red;
          p[1] = c.Green;
          p[2] = c.Blue;
          p[3] = 255;
        }
      }
    }
    return image;
  }

  std::string bytes_;
  ImageLimits limits_;
  Source source_;
  GifFileType* gif_ = nullptr;
};

}  // namespace

Opened open_gif(std::string bytes, const ImageLimits& limits) {
  return open_decoder<GifDecoder>(std::move(bytes), limits);
}

}  // namespace corvale::image::image_decoders
