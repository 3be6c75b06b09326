// A decoded picture in its own pixel format: grey, grey with alpha, RGB or
// RGBA, 8 or 16 bits a sample, samples interleaved, rows top to bottom,
// 16-bit samples in host byte order, alpha straight (not premultiplied).
#pragma once  // Map: docs/architecture.md#image

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvale::image {

enum class Channels : uint8_t { Grey = 1, GreyAlpha = 2, Rgb = 3, Rgba = 4 };

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  Channels channels = Channels::Rgba;
  uint8_t bits = 8;            // 8 or 16
  std::vector<uint8_t> data;   // width x height x channel_count() x bits / 8 bytes

  size_t channel_count() const { return static_cast<size_t>(channels); }
  size_t sample_count() const { return static_cast<size_t>(width) * height * channel_count(); }
  size_t bytes_per_pixel() const { return channel_count() * (bits / 8); }
  bool has_alpha() const { return channels == Channels::GreyAlpha || channels == Channels::Rgba; }
  uint32_t max_sample() const { return bits == 16 ? 65535u : 255u; }
};

// A picture of zeros of the given size and format.
Picture blank_picture(uint32_t width, uint32_t height, Channels channels, uint8_t bits);

}  // namespace corvale::image
