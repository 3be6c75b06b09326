/*
 * Takes ownership of a decoded frame and carries it through cropping, scaling and compression in
 * memory. frame_to_jpeg prepares a tightly bounded RGB buffer and passes it to encode_jpeg, which
 * enforces the byte cap. The closers below release each library object on every return path, so a
 * failed step can simply return nullopt.
 */
#include "jpeg_frame.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}
#include <turbojpeg.h>

#include <memory>

namespace corvale::framewell {
namespace {

struct CompressorCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct ScalerCloser {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct AvFree {
  void operator()(uint8_t* p) const { av_free(p); }
};

}  // namespace

std::optional<std::string> encode_jpeg(const uint8_t* rgb, int width, int height, int pitch,
                                       size_t cap) {
  std::unique_ptr<void, CompressorCloser> compressor(tjInitCompress());
  if (!compressor) return std::nullopt;
  // A null pointer makes tjCompress2 allocate the output itself, so the buffer must go back
  // through tjFree, whether or not the result is kept.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int done = tjCompress2(compressor.get(), rgb, width, pitch, height, TJPF_RGB, &jpeg, &size,
                               TJSAMP_420, kJpegQuality, 0);
  std::optional<std::string> out;
  if (done == 0 && jpeg && size <= cap) out.emplace(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  return out;
}

std::optional<std::string> frame_to_jpeg(DecodedFrame decoded, uint32_t edge, size_t cap) {
  AVFrame& frame = *decoded.frame;
  const CropRect& crop = decoded.crop;
  // AVFrame stores crops as margins, not as a size: a 1920x1088 frame with a 1920x1080 crop at 0,0
  // gets a bottom margin of 8.
  frame.crop_left = static_cast<size_t>(crop.x);
  frame.crop_top = static_cast<size_t>(crop.y);
  frame.crop_right = static_cast<size_t>(frame.width - crop.x - crop.width);
  frame.crop_bottom = static_cast<size_t>(frame.height - crop.y - crop.height);
  // Without the unaligned flag the library may round the left edge to suit its data alignment and
  // keep columns outside the crop.
  if (av_frame_apply_cropping(&frame, AV_FRAME_CROP_UNALIGNED) < 0) return std::nullopt;
  if (frame.width != crop.width || frame.height != crop.height) return std::nullopt;

  const Size out = output_size(crop.width, crop.height, edge);
  std::unique_ptr<SwsContext, ScalerCloser> scaler(
      sws_getContext(crop.width, crop.height, static_cast<AVPixelFormat>(frame.format), out.width,
                     out.height, AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr));
  if (!scaler) return std::nullopt;
  // Rows aligned for the scaler's vector code, with room to spare at the end.
  const int pitch = (out.width * 3 + 63) & ~63;
  // A width of 100 needs 300 bytes a row and gets a pitch of 320. The allocation holds one row
  // more than the picture.
  std::unique_ptr<uint8_t, AvFree> rgb(
      static_cast<uint8_t*>(av_malloc(static_cast<size_t>(pitch) * (out.height + 1))));
  if (!rgb) return std::nullopt;
  uint8_t* planes[4] = {rgb.get(), nullptr, nullptr, nullptr};
  int pitches[4] = {pitch, 0, 0, 0};
  // sws_scale returns the number of rows written; any other count would leave part of the buffer
  // uninitialised.
  if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, crop.height, planes, pitches) !=
      out.height) {
    return std::nullopt;
  }
  return encode_jpeg(rgb.get(), out.width, out.height, pitch, cap);
}

}  // namespace corvale::framewell
