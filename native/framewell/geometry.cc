/*
 * Pure integer arithmetic on sizes: the crop is chosen first, and its width and height are what
 * output_size then shrinks.
 */
#include "geometry.h"

#include <algorithm>

namespace corvale::framewell {

CropRect choose_crop_rect(int frame_width, int frame_height, std::optional<Aperture> aperture,
                          int64_t declared_width, int64_t declared_height) {
  if (aperture) {
    const Aperture& a = *aperture;
    // Subtracting from the frame size, after x and y are known to fit, avoids the overflow that x
    // + width could hit with huge claimed values.
    if (a.x >= 0 && a.y >= 0 && a.width > 0 && a.height > 0 && a.x <= frame_width &&
        a.y <= frame_height && a.width <= frame_width - a.x && a.height <= frame_height - a.y) {
      return {static_cast<int32_t>(a.x), static_cast<int32_t>(a.y), static_cast<int32_t>(a.width),
              static_cast<int32_t>(a.height)};
    }
  }
  if (declared_width > 0 && declared_height > 0 && declared_width <= frame_width &&
      declared_height <= frame_height) {
    return {0, 0, static_cast<int32_t>(declared_width), static_cast<int32_t>(declared_height)};
  }
  return {0, 0, frame_width, frame_height};
}

Size output_size(int32_t width, int32_t height, uint32_t edge) {
  const int64_t larger = std::max(width, height);
  if (larger <= static_cast<int64_t>(edge)) return {width, height};
  const auto scale = [&](int32_t side) {
    // With edge 768, 1920x1080 becomes 768x432. For 5000x3 the short side divides to 0 and is
    // raised to 1.
    return static_cast<int32_t>(std::max<int64_t>(1, int64_t{side} * edge / larger));
  };
  return {scale(width), scale(height)};
}

}  // namespace corvale::framewell
