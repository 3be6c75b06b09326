#include "worker/preview/thumbnail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "image/convert.h"
#include "image/image_decode.h"
#include "image/image_ops.h"
#include "worker/video/video_tools.h"

namespace corvale::worker {
namespace {

using namespace corvale::image;

constexpr size_t kHeadBytes = 16;

WorkerError errno_pipe_error(int code) {
  return pipe_error(io_error(std::error_code(code, std::generic_category())));
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Fills `out` from the descriptor's current offset to its end (or `out`'s
// size); false with errno on a read error.
bool read_full(int fd, char* out, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return true;
}

// The file's bytes and the format they show.
Result<std::pair<std::string, ImageFormat>, WorkerError> read_image_file(const std::string& path,
                                                                         const ImageLimits& limits) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return Err{errno_pipe_error(errno)};
  std::string head(kHeadBytes, '\0');
  size_t got = 0;
  if (!read_full(file.fd, head.data(), head.size(), got)) return Err{errno_pipe_error(errno)};
  head.resize(got);
  auto format = sniff_image_format(head);
  if (!format) format = image_format_for_extension(path);
  if (!format) return Err{protocol_error("unsupported image format")};
  struct stat st;
  if (::fstat(file.fd, &st) != 0) return Err{errno_pipe_error(errno)};
  const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (size > limits.max_bytes)
    return Err{protocol_error("image file of " + std::to_string(size) +
                              " bytes exceeds the decoder's memory limit")};
  std::string bytes = std::move(head);
  bytes.resize(std::max<uint64_t>(size, bytes.size()));
  size_t rest = 0;
  if (!read_full(file.fd, bytes.data() + got, bytes.size() - got, rest))
    return Err{errno_pipe_error(errno)};
  bytes.resize(got + rest);  // a file that shrank meanwhile is caught by the stamp check
  return std::pair{std::move(bytes), *format};
}

struct TjHandle {
  tjhandle handle;
  ~TjHandle() {
    if (handle != nullptr) tjDestroy(handle);
  }
};

Result<std::vector<uint8_t>, WorkerError> encode_jpeg(const std::vector<uint8_t>& rgb,
                                                      uint32_t width, uint32_t height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.channels = Channels::Rgb;
  picture.data = rgb;
  auto jpeg = image::encode_jpeg(picture, kThumbnailQuality, ChromaSampling::Quarter);
  if (!jpeg) return Err{protocol_error(jpeg.error())};
  return std::vector<uint8_t>(jpeg->begin(), jpeg->end());
}

}  // namespace

Result<void, WorkerError> check_thumbnail_budget(size_t jpeg_bytes) {
  if (jpeg_bytes > kThumbnailBudget) return Err{protocol_error(std::string(kOverBudget))};
  return {};
}

Result<preview_response::Thumbnail, WorkerError> image_thumbnail(const std::string& path) {
  const ImageLimits limits;
  auto [bytes, format] = TRY(read_image_file(path, limits));
  auto opened = open_image_decoder(format, std::move(bytes), limits);
  if (!opened) return Err{protocol_error(opened.error())};
  ImageDecoder& decoder = **opened;
  const uint64_t width = decoder.width(), height = decoder.height();
  if (width == 0 || height == 0 || width * height > kThumbnailMaxPixels)
    return Err{protocol_error(std::string(kImageTooLarge))};
  auto orientation = decoder.orientation();
  if (!orientation) return Err{protocol_error(orientation.error())};
  auto image = decoder.decode();
  if (!image) return Err{protocol_error(image.error())};
  opened->reset();  // the file's bytes go before the scaling buffers come
  const bool swap = orientation_swaps_sides(*orientation);
  const auto [upright_w, upright_h] = swap ? std::pair{image->height, image->width}
                                           : std::pair{image->width, image->height};
  const auto [fit_w, fit_h] = fit_in_box(upright_w, upright_h, kThumbnailEdge);
  RgbaImage small = swap ? resample_area(*image, fit_h, fit_w) : resample_area(*image, fit_w, fit_h);
  image = RgbaImage{};
  small = apply_orientation(std::move(small), *orientation);
  auto jpeg = TRY(encode_jpeg(flatten_on_white(small), small.width, small.height));
  TRY(check_thumbnail_budget(jpeg.size()));
  return preview_response::Thumbnail{std::move(jpeg), small.width, small.height};
}

Result<preview_response::Thumbnail, WorkerError> video_thumbnail(const std::string& path,
                                                                 const tools::RunTimes& capture) {
  std::string frame = TRY(extract_video_frame(path, kVideoThumbnailFraction, kThumbnailEdge, capture));
  TjHandle tj{tjInitDecompress()};
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tj.handle == nullptr ||
      tjDecompressHeader3(tj.handle, reinterpret_cast<const unsigned char*>(frame.data()),
                          static_cast<unsigned long>(frame.size()), &width, &height, &subsampling,
                          &colorspace) != 0)
    return Err{protocol_error(std::string("JPEG: ") + tjGetErrorStr2(tj.handle))};
  TRY(check_thumbnail_budget(frame.size()));
  return preview_response::Thumbnail{std::vector<uint8_t>(frame.begin(), frame.end()),
                                     static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

}  // namespace corvale::worker
