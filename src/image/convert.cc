/*
 * Converts pictures between channel layouts and sample depths, and compresses them to JPEG in
 * memory. The pixel conversions write 8-bit output and leave the input untouched, and 16-bit
 * samples are rounded, not truncated, on the way down. The RGB and RGBA conversions share one
 * per-pixel loop, which compositing and JPEG encoding reach through them; the luma conversion
 * walks the samples itself. Nothing is kept between calls.
 */
#include "image/convert.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

namespace corvale::image {
namespace {

// Sample i of `picture` scaled to 8 bits.
uint8_t sample8(const Picture& picture, size_t i) {
  if (picture.bits != 16) return picture.data[i];
  const uint32_t v = reinterpret_cast<const uint16_t*>(picture.data.data())[i];
  // Adding 32767, half the divisor, rounds to nearest: 32768 gives 8388607 / 65535 = 128. The
  // largest product, 65535 * 255, still fits in 32 bits.
  return static_cast<uint8_t>((v * 255 + 32767) / 65535);
}

// Either 8-bit RGB (three channels) or RGBA (four).
Picture to_colour8(const Picture& picture, bool alpha) {
  const size_t out_ch = alpha ? 4 : 3;
  Picture out = blank_picture(picture.width, picture.height, alpha ? Channels::Rgba : Channels::Rgb, 8);
  const size_t ch = picture.channel_count();
  const size_t count = static_cast<size_t>(picture.width) * picture.height;
  const bool grey = picture.channels == Channels::Grey || picture.channels == Channels::GreyAlpha;
  for (size_t p = 0; p < count; ++p) {
    uint8_t* o = out.data.data() + p * out_ch;
    const size_t at = p * ch;
    if (grey) {
      o[0] = o[1] = o[2] = sample8(picture, at);
    } else {
      for (size_t c = 0; c < 3; ++c) o[c] = sample8(picture, at + c);
    }
    // Alpha is the last channel, so ch - 1 finds it for both grey-alpha and RGBA; a picture
    // without alpha becomes opaque.
    if (alpha) o[3] = picture.has_alpha() ? sample8(picture, at + ch - 1) : 255;
  }
  return out;
}

}  // namespace

Picture to_rgb8(const Picture& picture) {
  if (picture.channels == Channels::Rgb && picture.bits == 8) return picture;
  // Alpha is dropped, not blended: a transparent pixel keeps its stored colour. Use
  // composite_over_white when transparency should show as white.
  return to_colour8(picture, false);
}

Picture to_rgba8(const Picture& picture) {
  if (picture.channels == Channels::Rgba && picture.bits == 8) return picture;
  return to_colour8(picture, true);
}

Picture composite_over_white(const Picture& picture) {
  const Picture rgba = to_rgba8(picture);
  Picture out = blank_picture(rgba.width, rgba.height, Channels::Rgb, 8);
  const size_t count = static_cast<size_t>(rgba.width) * rgba.height;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t a = rgba.data[i * 4 + 3];
    for (size_t c = 0; c < 3; ++c) {
      const uint32_t v = rgba.data[i * 4 + c];
      // Weighted mean of the sample and white, rounded by the 127: black at alpha 128 gives (0 +
      // 127 * 255 + 127) / 255 = 127.
      out.data[i * 3 + c] = static_cast<uint8_t>((v * a + (255 - a) * 255 + 127) / 255);
    }
  }
  return out;
}

Picture luma_grey(const Picture& picture) {
  Picture out = blank_picture(picture.width, picture.height, Channels::Grey, 8);
  const size_t ch = picture.channel_count();
  const size_t count = static_cast<size_t>(picture.width) * picture.height;
  if (picture.channels == Channels::Grey || picture.channels == Channels::GreyAlpha) {
    // Grey samples are taken as they are, and stepping by ch skips any alpha.
    for (size_t p = 0; p < count; ++p) out.data[p] = sample8(picture, p * ch);
    return out;
  }
  const float unit = 1.0f / static_cast<float>(picture.max_sample());
  auto at = [&](size_t i) -> float {
    return picture.bits == 16
               ? static_cast<float>(reinterpret_cast<const uint16_t*>(picture.data.data())[i])
               : static_cast<float>(picture.data[i]);
  };
  for (size_t p = 0; p < count; ++p) {
    const float r = at(p * ch) * unit, g = at(p * ch + 1) * unit, b = at(p * ch + 2) * unit;
    // The weights sum to 1, so white stays 255; full red gives 0.2126 * 255 = 54.2, stored as 54.
    // Alpha has no part in it.
    const float grey = (0.2126f * r + 0.7152f * g + 0.0722f * b) * 255.0f;
    out.data[p] = static_cast<uint8_t>(std::clamp(std::round(grey), 0.0f, 255.0f));
  }
  return out;
}

Result<std::string, std::string> encode_jpeg(const Picture& picture, int quality,
                                             ChromaSampling sampling) {
  // Only 8-bit grey without alpha becomes a one-component JPEG; 16-bit grey and grey-alpha are
  // expanded to RGB first.
  const bool grey = picture.channels == Channels::Grey && picture.bits == 8;
  const Picture rgb = grey ? Picture{} : to_rgb8(picture);
  const Picture& source = grey ? picture : rgb;
  tjhandle handle = tjInitCompress();
  if (handle == nullptr) return Err{std::string("JPEG encode: ") + tjGetErrorStr2(nullptr)};
  int subsampling = TJSAMP_444;
  if (grey) subsampling = TJSAMP_GRAY;
  else if (sampling == ChromaSampling::Half) subsampling = TJSAMP_422;
  else if (sampling == ChromaSampling::Quarter) subsampling = TJSAMP_420;
  // Left null so that TurboJPEG allocates the output, which tjFree must then release.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(handle, source.data.data(), static_cast<int>(source.width), 0,
                             static_cast<int>(source.height), grey ? TJPF_GRAY : TJPF_RGB, &out,
                             &size, subsampling, std::clamp(quality, 1, 100), 0);
  // The message is copied while the handle is still alive, and the bytes before tjFree releases
  // them.
  const std::string error = rc != 0 ? std::string("JPEG encode: ") + tjGetErrorStr2(handle) : "";
  std::string jpeg = rc == 0 ? std::string(reinterpret_cast<const char*>(out), size) : "";
  tjFree(out);
  tjDestroy(handle);
  if (rc != 0) return Err{error};
  return jpeg;
}

}  // namespace corvale::image
