// The separable resamplers against golden values computed by
// resample_golden.py, and their properties; the area-averaging reduction
// and the thumbnail scaler.
#include "image/resample.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace corvale::image {
namespace {

Picture make(uint32_t w, uint32_t h, Channels ch, uint8_t bits) {
  return blank_picture(w, h, ch, bits);
}

// At 8 bits the value is cut to its low byte, so callers pass at most 255 there. The result serves
// both as a resampling source and as the expected output.
Picture constant(uint32_t w, uint32_t h, Channels ch, uint8_t bits, uint16_t value) {
  Picture p = make(w, h, ch, bits);
  for (size_t i = 0; i < p.sample_count(); ++i) {
    if (bits == 16)
      reinterpret_cast<uint16_t*>(p.data.data())[i] = value;
    else
      p.data[i] = static_cast<uint8_t>(value);
  }
  return p;
}

// The golden script's picture: sample (x, y, c) = (37x + 11y + 101c) mod 256.
Picture golden_source(uint32_t w, uint32_t h) {
  // The formula has to agree with the script's, or the golden comparisons fail whatever the
  // resampler does. For example, sample (6, 4, 2) is 222 + 44 + 202 = 468, which wraps to 212.
  Picture p = make(w, h, Channels::Rgb, 8);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < 3; ++c)
        p.data[(y * w + x) * 3 + c] = static_cast<uint8_t>((37 * x + 11 * y + 101 * c) % 256);
  return p;
}

// Runs the script in a shell and reads the whitespace-separated integers it prints. Failure is not
// reported separately: a script that cannot run leaves the list empty or short, and the caller's
// size check catches that.
std::vector<int> golden(uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th, const char* kernel) {
  const std::string command = std::string("python3 '") + RESAMPLE_GOLDEN_PY + "' " +
                              std::to_string(sw) + " " + std::to_string(sh) + " " +
                              std::to_string(tw) + " " + std::to_string(th) + " " + kernel;
  // The deleter closes the pipe on return; unique_ptr does not call it for a null pointer, and the
  // read loop below tests for null as well.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string text;
  char buffer[4096];
  size_t n;
  while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) text.append(buffer, n);
  std::istringstream in(text);
  std::vector<int> values;
  for (int v; in >> v;) values.push_back(v);
  return values;
}

TEST(ResizeSeparable, MatchesTheGoldenScriptExactly) {
  struct Case {
    uint32_t sw, sh, tw, th;
    Kernel kernel;
    const char* name;
  };
  // The sizes shrink and enlarge by ratios that are not whole numbers, so kernel centres fall
  // between source samples and the edges are exercised too.
  for (const Case c : {Case{7, 5, 3, 4, Kernel::Triangle, "triangle"},
                       Case{7, 5, 3, 4, Kernel::CatmullRom, "catmullrom"},
                       Case{5, 3, 11, 7, Kernel::Triangle, "triangle"},
                       Case{5, 3, 11, 7, Kernel::CatmullRom, "catmullrom"}}) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " +
                 std::to_string(c.tw) + "x" + std::to_string(c.th) + " " + c.name);
    const std::vector<int> expected = golden(c.sw, c.sh, c.tw, c.th, c.name);
    // Three samples per target pixel: 3 x 4 gives 36 numbers, 11 x 7 gives 231.
    ASSERT_EQ(expected.size(), size_t{c.tw} * c.th * 3);
    const Picture out = resize_separable(golden_source(c.sw, c.sh), c.tw, c.th, c.kernel);
    ASSERT_EQ(out.width, c.tw);
    ASSERT_EQ(out.height, c.th);
    EXPECT_EQ(std::vector<int>(out.data.begin(), out.data.end()), expected);
  }
}

TEST(ResizeSeparable, ConstantStaysConstantInEveryFormat) {
  struct Format {
    Channels ch;
    uint8_t bits;
    uint16_t value;
  };
  const uint32_t sizes[][2] = {{1, 1}, {3, 17}, {224, 224}, {448, 301}, {50, 50}};
  for (Kernel kernel : {Kernel::Triangle, Kernel::CatmullRom}) {
    // A flat picture stays flat only if the weights for a target sample add up to one after
    // rounding. The maxima 255 and 65535 would expose overshoot or wrap-around, and 7 at 16 bits
    // would be lost if samples passed through 8 bits.
    for (const Format f : {Format{Channels::Rgb, 8, 200}, Format{Channels::Grey, 8, 255},
                           Format{Channels::Rgba, 16, 65535}, Format{Channels::GreyAlpha, 16, 7}}) {
      const Picture source = constant(50, 37, f.ch, f.bits, f.value);
      for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        const Picture out = resize_separable(source, s[0], s[1], kernel);
        EXPECT_EQ(out.channels, f.ch);
        EXPECT_EQ(out.bits, f.bits);
        EXPECT_EQ(out.data, constant(s[0], s[1], f.ch, f.bits, f.value).data);
      }
    }
  }
}

TEST(ResizeSeparable, SameSizeIsUnchangedAndOtherRatiosStretch) {
  // The fixed seed gives the same noise on every run. At equal size both kernels weigh the centre
  // sample 1 and its whole-step neighbours 0, so the output must match byte for byte.
  std::mt19937 random(7);
  Picture noise = make(224, 224, Channels::Rgb, 8);
  for (auto& b : noise.data) b = static_cast<uint8_t>(random());
  for (Kernel kernel : {Kernel::Triangle, Kernel::CatmullRom})
    EXPECT_EQ(resize_separable(noise, 224, 224, kernel).data, noise.data);

  // 300 x 100, left third black, the rest white: stretched, the black part
  // keeps a third of the width instead of being cropped away.
  Picture wide = constant(300, 100, Channels::Grey, 8, 255);
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 100; ++x) wide.data[y * 300 + x] = 0;
  const Picture square = resize_separable(wide, 224, 224, Kernel::Triangle);
  ASSERT_EQ(square.width, 224u);
  ASSERT_EQ(square.height, 224u);
  // The edge falls at 224 / 3 = 74.7. Columns 70 and 80 map to source positions near 94 and 108,
  // further from the edge at 100 than the kernel reaches, so they must be pure black and pure
  // white. Cropping to the middle 100 columns would leave no black at all.
  for (uint32_t y : {0u, 111u, 223u}) {
    EXPECT_EQ(square.data[y * 224 + 0], 0);
    EXPECT_EQ(square.data[y * 224 + 70], 0);
    EXPECT_EQ(square.data[y * 224 + 80], 255);
    EXPECT_EQ(square.data[y * 224 + 223], 255);
  }
}

TEST(ReduceAreaAverage, SidesAndMean) {
  struct Case {
    uint32_t w, h, box, tw, th;
  };
  // For 8193 x 4096 in a 4096 box the width decides the factor, 0.49994; the height comes to
  // 2047.75 and must give 2048, not 2047. A height of 1 x 0.01 is held at one pixel, and a picture
  // that already fits keeps its size.
  for (const Case c : {Case{8193, 4096, 4096, 4096, 2048}, Case{1000, 1, 10, 10, 1},
                       Case{3, 3, 2, 2, 2}, Case{100, 50, 100, 100, 50}}) {
    const double factor = fit_factor(c.w, c.h, c.box, c.box);
    const Picture out = reduce_area_average(make(c.w, c.h, Channels::Grey, 8), factor);
    EXPECT_EQ(out.width, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(out.height, c.th) << c.w << "x" << c.h;
  }

  std::mt19937 random(3);
  Picture noise = make(301, 203, Channels::Rgb, 8);
  for (auto& b : noise.data) b = static_cast<uint8_t>(random());
  auto mean = [](const Picture& p) {
    double sum = 0;
    for (uint8_t b : p.data) sum += b;
    return sum / p.data.size();
  };
  // Equal 4 x 4 buckets keep the mean within the rounding of each target
  // sample; unequal buckets (301 x 203 by 0.1) within a little more.
  Picture split = make(300, 200, Channels::Rgb, 8);
  // Crops the noise to its first 300 columns and 200 rows, which factor 0.25 divides into whole 4
  // x 4 buckets. Rows are copied one by one because the strides differ: 301 x 3 bytes in the
  // source, 300 x 3 in the copy.
  for (uint32_t y = 0; y < 200; ++y)
    std::copy_n(noise.data.begin() + y * 301 * 3, 300 * 3, split.data.begin() + y * 300 * 3);
  EXPECT_NEAR(mean(reduce_area_average(split, 0.25)), mean(split), 0.5);
  EXPECT_NEAR(mean(reduce_area_average(noise, 0.1)), mean(noise), 1.0);
}

TEST(ScaleThumbnail, AveragesWhenShrinkingAndInterpolatesWhenEnlarging) {
  Picture pair = make(2, 1, Channels::Grey, 8);
  pair.data = {0, 200};
  // Shrinking to one pixel averages the pair: (0 + 200) / 2 = 100.
  EXPECT_EQ(scale_thumbnail(pair, 1, 1).data, (std::vector<uint8_t>{100}));
  const Picture big = scale_thumbnail(pair, 4, 1);
  EXPECT_EQ(big.data, resize_separable(pair, 4, 1, Kernel::Triangle).data);
  // The four target centres lie at source positions -0.25, 0.25, 0.75 and 1.25. The outer two are
  // past the end samples and take their values, 0 and 200; the inner two blend to 50 and 150.
  EXPECT_EQ(big.data, (std::vector<uint8_t>{0, 50, 150, 200}));
  EXPECT_EQ(scale_thumbnail(pair, 2, 1).data, pair.data);
}

}  // namespace
}  // namespace corvale::image
