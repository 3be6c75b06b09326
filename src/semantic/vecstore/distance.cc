#include "semantic/vecstore/distance.h"

namespace corvale::semantic::vecstore {

namespace {

constexpr std::size_t kLanes = 16;
static_assert(kDimension % kLanes == 0);

}  // namespace

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
// In the sanitized build the kernel's two fixed-length reads are left
// unchecked (its callers own the bounds): checked, they keep it from being
// vectorised, and the index tests' hundreds of millions of calls took minutes.
#if defined(__SANITIZE_ADDRESS__)
__attribute__((no_sanitize_address, no_sanitize_undefined))
#endif
float squared_l2(const float* a, const float* b) {
  float acc[kLanes] = {};
  for (std::size_t i = 0; i < kDimension; i += kLanes) {
    for (std::size_t l = 0; l < kLanes; ++l) {
      float d = a[i + l] - b[i + l];
      acc[l] += d * d;
    }
  }
  // Pairwise reduction of the lanes.
  for (std::size_t width = kLanes / 2; width > 0; width /= 2)
    for (std::size_t l = 0; l < width; ++l) acc[l] += acc[l + width];
  return acc[0];
}

std::size_t nearest_centroid(const float* v, const float* centroids, std::size_t count) {
  std::size_t best = 0;
  float best_d = squared_l2(v, centroids);
  for (std::size_t c = 1; c < count; ++c) {
    float d = squared_l2(v, centroids + c * kDimension);
    if (d < best_d) {
      best_d = d;
      best = c;
    }
  }
  return best;
}

}  // namespace corvale::semantic::vecstore
