// decode_image on fixture files: formats, own pixel layouts, limits checked
// on the header, and the EXIF orientation read and applied.
#include "image/decode_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::image {
namespace {

using corvale::testing::read_file;
using corvale::testing::TempDir;
using testing::make_jpeg;
using testing::make_png;

TEST(DecodeImage, PngKeepsItsOwnLayoutAndDepth) {
  TempDir dir;
  struct Case {
    int channels, bits;
    Channels expected;
  };
  // Covers all four channel layouts at 8 bits, and the smallest and largest again at 16, so that a
  // decoder which expands grey to RGB or drops to 8 bits is noticed.
  for (const Case c : {Case{1, 8, Channels::Grey}, Case{2, 8, Channels::GreyAlpha},
                       Case{3, 8, Channels::Rgb}, Case{4, 8, Channels::Rgba},
                       Case{1, 16, Channels::Grey}, Case{4, 16, Channels::Rgba}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
    const std::string path = dir / "p.png";
    // The path is reused, so this must succeed before decoding; otherwise the previous case's file
    // would be read.
    ASSERT_TRUE(make_png(path, 5, 3, c.channels, c.bits, "index"));
    auto decoded = decode_image(ImageSource::file(path));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const Picture& p = decoded->picture;
    EXPECT_EQ(p.width, 5u);
    EXPECT_EQ(p.height, 3u);
    EXPECT_EQ(p.channels, c.expected);
    EXPECT_EQ(p.bits, c.bits);
    // Rows are packed without padding: 5 x 3 with four 16-bit channels is 60 samples in 120 bytes.
    // The loop below relies on this size to stay inside the buffer.
    ASSERT_EQ(p.data.size(), p.sample_count() * (c.bits / 8));
    // The fixture's sample i is i modulo the sample range.
    for (size_t i = 0; i < p.sample_count(); ++i) {
      // PNG stores 16-bit samples high byte first, while Picture holds them in the machine's
      // order. On a little-endian machine a missed swap would turn sample 1 into 256.
      const uint32_t v = c.bits == 16 ? reinterpret_cast<const uint16_t*>(p.data.data())[i]
                                      : p.data[i];
      ASSERT_EQ(v, i % (p.max_sample() + 1)) << "sample " << i;
    }
  }
}

TEST(DecodeImage, FormatFromContentThenExtensionAndFromMemory) {
  TempDir dir;
  ASSERT_TRUE(make_png(dir / "a.png", 4, 2, 3, 8, "index"));
  ASSERT_TRUE(make_jpeg(dir / "b.jpg", 16, 8));
  // PNG bytes under a .jpg name are read as PNG.
  corvale::testing::write_file(dir / "png_named.jpg", read_file(dir / "a.png"));
  auto png = decode_image(ImageSource::file(dir / "png_named.jpg"));
  ASSERT_TRUE(png.ok()) << png.error();
  EXPECT_EQ(png->picture.channels, Channels::Rgb);
  // No name is passed with these bytes, so the JPEG format has to be recognised from the content.
  auto jpeg = decode_image(ImageSource::memory(read_file(dir / "b.jpg")));
  ASSERT_TRUE(jpeg.ok()) << jpeg.error();
  EXPECT_EQ(jpeg->picture.width, 16u);
  EXPECT_EQ(jpeg->picture.channels, Channels::Rgb);

  // Neither the bytes nor the .txt extension point to a known format, which gives a fixed error
  // text. The missing file below instead reports the system's own reason.
  auto unknown = decode_image(ImageSource::memory("not an image", "x.txt"));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "unsupported image format");
  auto missing = decode_image(ImageSource::file(dir / "none.png"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

TEST(DecodeImage, LimitsAreCheckedOnTheHeaderBeforeDecoding) {
  TempDir dir;
  // 20,000 x 20,000 declared over a body cut short: the limit error, not a
  // data error, so no row was read.
  ASSERT_TRUE(make_png(dir / "huge.png", 20'000, 20'000, 3, 8, "index", "--truncate"));
  auto huge = decode_image(ImageSource::file(dir / "huge.png"));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error(),
            "image dimensions 20000 x 20000 exceed the decoder limit of 16384 x 16384");

  ASSERT_TRUE(make_png(dir / "wide.png", 16'385, 1, 1, 8, "index"));
  ASSERT_TRUE(make_png(dir / "edge.png", 16'384, 1, 1, 8, "index"));
  // One pixel past the limit is refused while edge.png, at exactly 16,384, decodes, so the limit
  // is inclusive. Only the width is set here; the 16384 given for the height in the message comes
  // from the default.
  auto wide = decode_image(ImageSource::file(dir / "wide.png"), {.max_width = 16'384});
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error(), "image dimensions 16385 x 1 exceed the decoder limit of 16384 x 16384");
  EXPECT_TRUE(decode_image(ImageSource::file(dir / "edge.png")).ok());

  // The allocation limit: the file's bytes plus the pixel buffers.
  auto small_budget = decode_image(ImageSource::file(dir / "edge.png"),
                                   {.max_width = 16'384, .max_height = 16'384, .max_bytes = 1024});
  // The sides are within their limits, so only the memory limit can refuse this file: its single
  // row of 16,384 grey samples needs 16,384 bytes, sixteen times the 1,024 allowed.
  ASSERT_FALSE(small_budget.ok());
  EXPECT_NE(small_budget.error().find("memory limit of 1024 bytes"), std::string::npos)
      << small_budget.error();
}

TEST(DecodeImage, SixteenBitSamplesKeepTheirValue) {
  TempDir dir;
  ASSERT_TRUE(make_png(dir / "g16.png", 2, 2, 1, 16, "max"));
  auto decoded = decode_image(ImageSource::file(dir / "g16.png"));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->picture.bits, 16);
  // Both bytes of 65535 are equal, so this checks depth and range but cannot show a byte-order
  // mistake; the index pattern in the layout test does that.
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(decoded->picture.data.data())[0], 65535);
}

// Pixel (x, y) of the 3 x 2 fixture has red 10 x (y x 3 + x + 1), so
// every pixel is told apart; each orientation lists the upright rows.
TEST(DecodeImage, EachOrientationGivesTheUprightPixelOrder) {
  TempDir dir;
  std::string rgb;
  // Builds the pixel list 10,0,0,20,0,0 and so on up to 60,0,0, which the fixture script takes
  // after the rgb: prefix.
  for (int i = 1; i <= 6; ++i) rgb += (rgb.empty() ? "" : ",") + std::to_string(10 * i) + ",0,0";
  struct Case {
    int orientation;
    uint32_t w, h;
    std::vector<uint8_t> reds;
  };
  // The stored rows are 10 20 30 and 40 50 60. Orientations 1 to 4 keep the 3 x 2 sides; 5 to 8
  // swap them to 2 x 3. Orientation 6 is a quarter turn clockwise: the left column read from the
  // bottom up becomes the first row, giving 40 10, then 50 20, then 60 30.
  const Case cases[] = {
      {1, 3, 2, {10, 20, 30, 40, 50, 60}}, {2, 3, 2, {30, 20, 10, 60, 50, 40}},
      {3, 3, 2, {60, 50, 40, 30, 20, 10}}, {4, 3, 2, {40, 50, 60, 10, 20, 30}},
      {5, 2, 3, {10, 40, 20, 50, 30, 60}}, {6, 2, 3, {40, 10, 50, 20, 60, 30}},
      {7, 2, 3, {60, 30, 50, 20, 40, 10}}, {8, 2, 3, {30, 60, 20, 50, 10, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const std::string path = dir / ("o" + std::to_string(c.orientation) + ".png");
    ASSERT_TRUE(make_png(path, 3, 2, 3, 8, "rgb:" + rgb,
                         "--orientation " + std::to_string(c.orientation)));
    EXPECT_EQ(read_orientation(read_file(path)), c.orientation);
    auto decoded = decode_image(ImageSource::file(path));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    // The orientation still reports the file's value although the pixels have already been turned,
    // so a caller must not apply it a second time.
    EXPECT_EQ(decoded->orientation, c.orientation);
    ASSERT_EQ(decoded->picture.width, c.w);
    ASSERT_EQ(decoded->picture.height, c.h);
    std::vector<uint8_t> reds;
    // Both shapes hold six pixels, and the red sample of an RGB pixel comes first, at i x 3.
    for (size_t i = 0; i < 6; ++i) reds.push_back(decoded->picture.data[i * 3]);
    EXPECT_EQ(reds, c.reds);
  }
}

TEST(DecodeImage, JpegOrientationSixTurnsTheSides) {
  TempDir dir;
  // Orientation 6 swaps the sides, so the 4000 x 3000 file must decode as 3000 x 4000.
  ASSERT_TRUE(make_jpeg(dir / "turned.jpg", 4000, 3000, 6));
  EXPECT_EQ(read_orientation(read_file(dir / "turned.jpg")), 6);
  auto decoded = decode_image(ImageSource::file(dir / "turned.jpg"));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->picture.width, 3000u);
  EXPECT_EQ(decoded->picture.height, 4000u);
  ASSERT_TRUE(make_jpeg(dir / "plain.jpg", 8, 8));
  // A JPEG made without the EXIF step reads as 1, the upright orientation, and not as 0 or an
  // error.
  EXPECT_EQ(read_orientation(read_file(dir / "plain.jpg")), 1);
}

}  // namespace
}  // namespace corvale::image
