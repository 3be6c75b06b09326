// JPEG through the TurboJPEG interface of libjpeg-turbo.
#include <turbojpeg.h>

#include "image/image_decoders.h"

namespace corvale::image::image_decoders {
namespace {

// read_header must succeed before the sizes, decode or decode_picture mean anything. The
// compressed bytes stay here for the object's whole life, since each call hands them to TurboJPEG
// again.
class JpegDecoder final : public ImageDecoder {
 public:
  // The handle can come out null; a constructor cannot report that, so read_header turns it into
  // an error.
  JpegDecoder(std::string bytes, const ImageLimits& limits)
      : bytes_(std::move(bytes)), limits_(limits), handle_(tjInitDecompress()) {}
  ~JpegDecoder() override {
    if (handle_ != nullptr) tjDestroy(handle_);
  }

  Result<void, std::string> read_header() {
    if (handle_ == nullptr) return Err{std::string(tjGetErrorStr2(nullptr))};
    int subsampling = 0;
    // Fills the size and the colour space that decode_picture later chooses by. The call demands a
    // place for subsampling, which nothing here uses.
    if (tjDecompressHeader3(handle_, data(), size(), &width_, &height_, &subsampling,
                            &colorspace_) != 0)
      return Err{error_text()};
    return check_dimensions(width(), height(), limits_);
  }

  // A negative int is mapped to 0 before the cast, as -1 would otherwise become 4294967295.
  uint32_t width() const override { return width_ > 0 ? static_cast<uint32_t>(width_) : 0; }
  uint32_t height() const override { return height_ > 0 ? static_cast<uint32_t>(height_) : 0; }

  Result<uint16_t, std::string> orientation() override {
    return exif_orientation(data(), bytes_.size());
  }

  Result<RgbaImage, std::string> decode() override {
    // The memory check comes before the pixel buffer is allocated, so a large declared size is
    // refused without claiming the memory.
    TRY(check_memory(bytes_.size(), width(), height(), 1, limits_));
    RgbaImage image = blank_image(width(), height());
    // A pitch of 0 means tightly packed rows, here width x 4 bytes.
    if (tjDecompress2(handle_, data(), size(), image.pixels.data(), width_, 0, height_, TJPF_RGBA,
                      0) != 0 &&
        tjGetErrorCode(handle_) == TJERR_FATAL)
      return Err{error_text()};  // a warning (a damaged tail) keeps the decoded part
    return image;
  }

  // Grey stays grey; every other colour space becomes RGB.
  Result<Picture, std::string> decode_picture() override {
    TRY(check_memory(bytes_.size(), width(), height(), 1, limits_));
    const bool grey = colorspace_ == TJCS_GRAY;
    // The channel count must agree with the pixel format passed below, because it sizes the
    // buffer: 100 x 50 takes 5000 bytes in grey and 15000 in RGB.
    Picture picture = blank_picture(width(), height(), grey ? Channels::Grey : Channels::Rgb, 8);
    if (tjDecompress2(handle_, data(), size(), picture.data.data(), width_, 0, height_,
                      grey ? TJPF_GRAY : TJPF_RGB, 0) != 0 &&
        tjGetErrorCode(handle_) == TJERR_FATAL)
      return Err{error_text()};
    return picture;
  }

 private:
  const unsigned char* data() const {
    return reinterpret_cast<const unsigned char*>(bytes_.data());
  }
  unsigned long size() const { return static_cast<unsigned long>(bytes_.size()); }
  std::string error_text() const { return std::string("JPEG: ") + tjGetErrorStr2(handle_); }

  std::string bytes_;
  ImageLimits limits_;
  tjhandle handle_;
  int width_ = 0;
  int height_ = 0;
  int colorspace_ = 0;
};

}  // namespace

Opened open_jpeg(std::string bytes, const ImageLimits& limits) {
  return open_decoder<JpegDecoder>(std::move(bytes), limits);
}

}  // namespace corvale::image::image_decoders
