// Pixel conversions, compositing over white, luma grey and the JPEG
// encoder.
#include "image/convert.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "image/decode_image.h"
#include "support/temp_dir.h"

namespace corvale::image {
namespace {

// The given bytes replace the blank buffer outright, so data must hold w x h x channels values;
// for a 2 x 1 grey picture that is two.
Picture picture8(uint32_t w, uint32_t h, Channels ch, std::vector<uint8_t> data) {
  Picture p = blank_picture(w, h, ch, 8);
  p.data = std::move(data);
  return p;
}

// Writes the samples into the byte buffer in the machine's own byte order. The buffer has room for
// w x h x channels samples, and a longer vector would run past its end.
Picture picture16(uint32_t w, uint32_t h, Channels ch, const std::vector<uint16_t>& samples) {
  Picture p = blank_picture(w, h, ch, 16);
  std::copy(samples.begin(), samples.end(), reinterpret_cast<uint16_t*>(p.data.data()));
  return p;
}

TEST(Convert, ToRgbAndRgbaInEveryFormat) {
  struct Case {
    const char* name;
    Picture in;
    std::vector<uint8_t> rgb, rgba;
  };
  // The 16-bit inputs are multiples of 257, so the 8-bit result is exact and does not depend on
  // rounding: 65535 is 255 x 257, 32896 is 128 x 257, and 257 gives 1. Alpha 0 leaves the colours
  // as they are in both outputs, and a source without alpha gets 255.
  const Case cases[] = {
      {"grey", picture8(2, 1, Channels::Grey, {7, 200}), {7, 7, 7, 200, 200, 200},
       {7, 7, 7, 255, 200, 200, 200, 255}},
      {"grey alpha", picture8(1, 1, Channels::GreyAlpha, {9, 0}), {9, 9, 9}, {9, 9, 9, 0}},
      {"rgba drops alpha unblended", picture8(1, 1, Channels::Rgba, {1, 2, 3, 0}), {1, 2, 3},
       {1, 2, 3, 0}},
      {"rgb 16", picture16(1, 1, Channels::Rgb, {65535, 0, 32896}), {255, 0, 128},
       {255, 0, 128, 255}},
      {"grey alpha 16", picture16(1, 1, Channels::GreyAlpha, {257, 65535}), {1, 1, 1},
       {1, 1, 1, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture rgb = to_rgb8(c.in);
    EXPECT_EQ(rgb.channels, Channels::Rgb);
    EXPECT_EQ(rgb.bits, 8);
    EXPECT_EQ(rgb.data, c.rgb);
    const Picture rgba = to_rgba8(c.in);
    EXPECT_EQ(rgba.channels, Channels::Rgba);
    EXPECT_EQ(rgba.data, c.rgba);
  }
}

TEST(Convert, CompositeOverWhite) {
  // With alpha 128 the white share is 127, so 200 becomes 200 x 128 / 255 + 127 = 227.4, stored as
  // 227, and 0 becomes 127. Alpha 0 gives pure white, 255 the colour itself, and alpha 1 over
  // black gives 254. The result has three channels, hence twelve values for four pixels.
  const Picture in = picture8(4, 1, Channels::Rgba,
                              {200, 100, 0, 128, 200, 100, 0, 0, 200, 100, 0, 255, 0, 0, 0, 1});
  EXPECT_EQ(composite_over_white(in).data,
            (std::vector<uint8_t>{227, 177, 127, 255, 255, 255, 200, 100, 0, 254, 254, 254}));
  // Without alpha the colours stay.
  EXPECT_EQ(composite_over_white(picture8(1, 1, Channels::Rgb, {5, 6, 7})).data,
            (std::vector<uint8_t>{5, 6, 7}));
}

TEST(Convert, LumaGrey) {
  // The first pixel is white with alpha 0 and still gives 255, so alpha plays no part in the luma.
  // The last one shows rounding to nearest: 18.6 becomes 19, where cutting off the fraction would
  // give 18.
  const Picture in = picture8(5, 1, Channels::Rgba,
                              {255, 255, 255, 0, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                               10, 20, 30, 9});
  // 0.2126 x 255 = 54.2, 0.7152 x 255 = 182.4, 0.0722 x 255 = 18.4;
  // (10, 20, 30): 2.126 + 14.304 + 2.166 = 18.6.
  EXPECT_EQ(luma_grey(in).data, (std::vector<uint8_t>{255, 54, 182, 18, 19}));
  // Grey input skips the weighting: the grey samples 3 and 250 pass through and their alphas are
  // dropped.
  EXPECT_EQ(luma_grey(picture8(2, 1, Channels::GreyAlpha, {3, 0, 250, 9})).data,
            (std::vector<uint8_t>{3, 250}));
}

TEST(Convert, GreyPngGivesThreeEqualPlanesAndSixteenBitsScale) {
  corvale::testing::TempDir dir;
  ASSERT_TRUE(testing::make_png(dir / "g.png", 4, 3, 1, 8, "index"));
  auto grey = decode_image(ImageSource::file(dir / "g.png"));
  ASSERT_TRUE(grey.ok()) << grey.error();
  const Picture rgb = to_rgb8(grey->picture);
  // The index pattern numbers the 4 x 3 grey samples 0 to 11, so pixel p has value p and must
  // appear in all three channels.
  for (size_t p = 0; p < 12; ++p) {
    EXPECT_EQ(rgb.data[p * 3], p);
    EXPECT_EQ(rgb.data[p * 3 + 1], p);
    EXPECT_EQ(rgb.data[p * 3 + 2], p);
  }
  ASSERT_TRUE(testing::make_png(dir / "w16.png", 2, 2, 3, 16, "max"));
  auto deep = decode_image(ImageSource::file(dir / "w16.png"));
  ASSERT_TRUE(deep.ok()) << deep.error();
  EXPECT_EQ(to_rgb8(deep->picture).data, std::vector<uint8_t>(12, 255));
}

TEST(EncodeJpeg, QualityAndChromaSamplingAreHonoured) {
  Picture in = blank_picture(64, 48, Channels::Rgb, 8);
  // The multiplied index wraps at 256 and gives a busy picture. A flat one would compress to
  // nearly the same size at any quality and make the size comparison below meaningless.
  for (size_t i = 0; i < in.data.size(); ++i) in.data[i] = static_cast<uint8_t>(i * 7);
  struct Case {
    ChromaSampling sampling;
    int expected;
  };
  // One decompressor handle serves all three cases, since it is only used to parse headers. 4:4:4
  // keeps chroma at full resolution, 4:2:2 halves it across, and 4:2:0 halves it both ways,
  // leaving a quarter of the samples.
  tjhandle tj = tjInitDecompress();
  for (const Case c : {Case{ChromaSampling::Full, TJSAMP_444}, Case{ChromaSampling::Half, TJSAMP_422},
                       Case{ChromaSampling::Quarter, TJSAMP_420}}) {
    auto jpeg = encode_jpeg(in, 72, c.sampling);
    ASSERT_TRUE(jpeg.ok()) << jpeg.error();
    int w = 0, h = 0, sub = -1, cs = -1;
    ASSERT_EQ(tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg->data()),
                                  jpeg->size(), &w, &h, &sub, &cs), 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(sub, c.expected);
  }
  tjDestroy(tj);
  // Picture and sampling are the same in both calls, so a difference in size can only come from
  // the quality argument.
  auto low = encode_jpeg(in, 10, ChromaSampling::Full);
  auto high = encode_jpeg(in, 95, ChromaSampling::Full);
  ASSERT_TRUE(low.ok() && high.ok());
  EXPECT_LT(low->size(), high->size());
  // Grey input stays one channel and round-trips through decode_image.
  Picture grey = blank_picture(8, 8, Channels::Grey, 8);
  std::fill(grey.data.begin(), grey.data.end(), 128);
  auto g = encode_jpeg(grey, 90, ChromaSampling::Full);
  ASSERT_TRUE(g.ok());
  auto back = decode_image(ImageSource::memory(*g));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->picture.channels, Channels::Grey);
  // JPEG is lossy, so the flat value may come back one step off.
  EXPECT_NEAR(back->picture.data[0], 128, 1);
}

}  // namespace
}  // namespace corvale::image
