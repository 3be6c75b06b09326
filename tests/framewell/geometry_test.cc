/*
 * Tables of worked cases for two calculations: which rectangle of a decoded frame to keep, and how
 * large the output picture is for a given edge. Both take plain numbers, so no clip or decoder is
 * needed.
 */
#include "geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvale::framewell {
namespace {

TEST(FramewellGeometry, CropPrefersTheApertureThenTheDeclaredSizeThenTheFrame) {
  struct Case {
    const char* name;
    std::optional<Aperture> aperture;
    int64_t declared_w, declared_h;
    CropRect want;
  };
  // An aperture that does not fit is dropped whole, not clipped: 9 + 1080 = 1089 exceeds the 1088
  // lines, so the declared 1280x720 is used. In the INT64_MAX row, offset plus width would
  // overflow, so the bounds check cannot rely on that sum.
  const std::vector<Case> cases = {
      {"aperture inside", Aperture{0, 0, 1920, 1080}, 1920, 1080, {0, 0, 1920, 1080}},
      {"aperture offset", Aperture{8, 4, 1904, 1080}, 0, 0, {8, 4, 1904, 1080}},
      {"aperture to the edge", Aperture{0, 8, 1920, 1080}, 0, 0, {0, 8, 1920, 1080}},
      {"aperture too tall", Aperture{0, 9, 1920, 1080}, 1280, 720, {0, 0, 1280, 720}},
      {"aperture negative", Aperture{-1, 0, 100, 100}, 0, 0, {0, 0, 1920, 1088}},
      {"aperture empty", Aperture{0, 0, 0, 1080}, 0, 0, {0, 0, 1920, 1088}},
      {"aperture huge", Aperture{INT64_MAX, 0, INT64_MAX, 1}, 0, 0, {0, 0, 1920, 1088}},
      {"declared only", std::nullopt, 1920, 1080, {0, 0, 1920, 1080}},
      {"declared wider", std::nullopt, 1921, 1080, {0, 0, 1920, 1088}},
      {"declared zero", std::nullopt, 0, 1080, {0, 0, 1920, 1088}},
      {"nothing", std::nullopt, 0, 0, {0, 0, 1920, 1088}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_crop_rect(1920, 1088, c.aperture, c.declared_w, c.declared_h), c.want)
        << c.name;
  }
}

TEST(FramewellGeometry, OutputFitsTheEdgeAndNeverEnlarges) {
  struct Case {
    int32_t w, h;
    uint32_t edge;
    Size want;
  };
  // The shorter side is rounded down but kept at 1 or more: 1000x999 at 16 gives 15.98 and so 15,
  // while 3000x2 at 16 gives about 0.01 and so 1.
  const std::vector<Case> cases = {
      {1920, 1080, 768, {768, 432}}, {1080, 1920, 160, {90, 160}},     {100, 50, 384, {100, 50}},
      {3000, 2, 16, {16, 1}},        {2, 3000, 16, {1, 16}},           {768, 768, 768, {768, 768}},
      {769, 1, 768, {768, 1}},       {8192, 8192, 1024, {1024, 1024}}, {1000, 999, 16, {16, 15}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(output_size(c.w, c.h, c.edge), c.want) << c.w << "x" << c.h << " @" << c.edge;
  }
}

}  // namespace
}  // namespace corvale::framewell
