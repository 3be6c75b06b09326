// WebP through libwebp: a still image decodes straight into our buffer; an
// animation gives its first frame through the animation decoder, which
// holds a canvas and a previous frame of its own.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>

#include "image/image_decoders.h"

namespace corvale::image::image_decoders {
namespace {

// The switch has no default, so a value outside the listed ones reaches the final return.
std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
  }
  return "unknown error";
}

// read_header must run first: it fills features_, from which the sizes and the choice between
// still and animated decoding come. The file bytes are kept whole because each later call parses
// them again.
class WebpDecoder final : public ImageDecoder {
 public:
  WebpDecoder(std::string bytes, const ImageLimits& limits)
      : bytes_(std::move(bytes)), limits_(limits) {}

  Result<void, std::string> read_header() {
    // Parses only the headers; no pixels are decoded before the dimensions have been checked.
    const VP8StatusCode status = WebPGetFeatures(data(), bytes_.size(), &features_);
    if (status != VP8_STATUS_OK) return Err{"WebP: " + status_text(status)};
    // Tested while still signed, because the accessors cast to unsigned and would turn a negative
    // size into a huge one.
    if (features_.width < 0 || features_.height < 0) return Err{std::string("WebP: bad size")};
    return check_dimensions(width(), height(), limits_);
  }

  uint32_t width() const override { return static_cast<uint32_t>(features_.width); }
  uint32_t height() const override { return static_cast<uint32_t>(features_.height); }

  Result<uint16_t, std::string> orientation() override {
    // Only a view of bytes_, which therefore has to outlive the demuxer.
    WebPData whole{data(), bytes_.size()};
    WebPDemuxer* demux = WebPDemux(&whole);
    if (demux == nullptr) return uint16_t{1};  // a simple file without chunks
    uint16_t value = 1;
    WebPChunkIterator chunk;
    // Chunk numbers start at 1. The chunk's bytes are read before the iterator is released, and
    // the iterator is released before its demuxer is deleted.
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
      value = exif_orientation(chunk.chunk.bytes, chunk.chunk.size);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return value;
  }

  Result<RgbaImage, std::string> decode() override {
    // The single-image call below does not decode animated files, so these need the animation
    // decoder.
    if (features_.has_animation) return first_frame();
    TRY(check_memory(bytes_.size(), width(), height(), 1, limits_));
    RgbaImage image = blank_image(width(), height());
    // The buffer size lets libwebp refuse an output that does not fit; the stride is width x 4
    // bytes, with no padding between rows.
    if (WebPDecodeRGBAInto(data(), bytes_.size(), image.pixels.data(), image.pixels.size(),
                           static_cast<int>(width() * 4)) == nullptr)
      return Err{std::string("WebP: the image data cannot be decoded")};
    return image;
  }

 private:
  Result<RgbaImage, std::string> first_frame() {
    // The canvas, the decoder's previous frame and our copy.
    TRY(check_memory(bytes_.size(), width(), height(), 3, limits_));
    WebPAnimDecoderOptions options;
    // Init fails when the headers and the linked library disagree on the interface version. It
    // also writes the defaults, so our own settings must come after it.
    if (!WebPAnimDecoderOptionsInit(&options)) return Err{std::string("WebP: library mismatch")};
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData whole{data(), bytes_.size()};
    WebPAnimDecoder* anim = WebPAnimDecoderNew(&whole, &options);
    if (anim == nullptr) return Err{std::string("WebP: the animation cannot be read")};
    WebPAnimInfo info;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    // Starts as the error, so every failed condition below still passes the one delete at the end.
    Result<RgbaImage, std::string> out = Err{std::string("WebP: the first frame cannot be decoded")};
    // The canvas must have exactly the size whose memory was checked, because the copy takes its
    // length from our image and would otherwise read past the canvas.
    if (WebPAnimDecoderGetInfo(anim, &info) && info.canvas_width == width() &&
        info.canvas_height == height() && WebPAnimDecoderGetNext(anim, &canvas, &timestamp)) {
      RgbaImage image = blank_image(width(), height());
      // The canvas belongs to the decoder and dies with it, hence the copy before the delete.
      std::copy(canvas, canvas + image.pixels.size(), image.pixels.begin());
      out = std::move(image);
    }
    WebPAnimDecoderDelete(anim);
    return out;
  }

  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(bytes_.data()); }

  std::string bytes_;
  ImageLimits limits_;
  // Zeroed, so both sizes read 0 until read_header has run.
  WebPBitstreamFeatures features_{};
};

}  // namespace

Opened open_webp(std::string bytes, const ImageLimits& limits) {
  return open_decoder<WebpDecoder>(std::move(bytes), limits);
}

}  // namespace corvale::image::image_decoders
