// The OCR working image: the decoder's limits and the pixel budget checked
// on the header, the reduction of very large images, the orientation, and
// the detector input's size and planes.
#include "ocr/ocr_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "png_writer.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::ocr {
namespace {

using records::InferenceErrorKind;
using testing::write_flat_png;

TEST(LoadOcrImage, TheBudgetIsCheckedOnTheHeaderAndLargeImagesAreReduced) {
  corvale::testing::TempDir dir;
  struct Case {
    uint32_t w, h;
    bool header_only;  // the file is cut after its header
    uint32_t out_w, out_h;
    std::string error;
  };
  // The budget is 8192 * 8192 = 67,108,864 pixels. 8065 x 8321 is 67,108,865, one too many, with
  // both sides inside the decoder limit. 16385 x 10 is far below the budget and fails on its side
  // alone. Since 8192 x 4096 is kept but 8192 x 8192 is reduced, the long side alone does not
  // decide the reduction. 8193 x 4096 scales by 4096 / 8193, so its height of 2047.75 becomes
  // 2048.
  const Case cases[] = {
      {8192, 8192, false, 4096, 4096, ""},  // exactly the budget: decoded, then reduced
      {8065, 8321, true, 0, 0, "OCR image exceeds pixel budget"},
      {16385, 10, true, 0, 0,
       "image dimensions 16385 x 10 exceed the decoder limit of 16384 x 16384"},
      {8192, 4096, false, 8192, 4096, ""},  // exactly the reduction threshold: kept
      {8193, 4096, false, 4096, 2048, ""},
      {3, 2, false, 3, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const std::string path = dir / "big.png";
    // A header-only file fails with libpng's own text if anyone decodes it.
    ASSERT_TRUE(write_flat_png(path, c.w, c.h, 200, c.header_only ? 64 : 0));
    auto image = load_ocr_image(path);
    if (!c.error.empty()) {
      ASSERT_FALSE(image.ok());
      EXPECT_EQ(image.error().kind, InferenceErrorKind::ImageDecode);
      EXPECT_EQ(image.error().message, c.error);
      // A refused case has no image, so the checks below must not run for it.
      continue;
    }
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->width, c.out_w);
    EXPECT_EQ(image->height, c.out_h);
    EXPECT_EQ(image->channels, image::Channels::Rgb);
    EXPECT_EQ(image->bits, 8);
    EXPECT_EQ(image->data.size(), size_t{c.out_w} * c.out_h * 3);
    // The source is one flat value, which the reduction has to keep.
    EXPECT_EQ(image->data[0], 200);
  }
}

TEST(LoadOcrImage, FilesAndFormatsFailWithTheirOwnTexts) {
  corvale::testing::TempDir dir;
  const std::string missing = dir / "missing.png";
  auto gone = load_ocr_image(missing);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, InferenceErrorKind::ImageDecode);
  // A file that cannot be opened is reported with its path and the system's text, while an unknown
  // format gets a fixed text without the path. Both share the ImageDecode kind.
  EXPECT_EQ(gone.error().message, missing + ": No such file or directory");
  corvale::testing::write_file(dir / "notes.txt", "not a picture");
  EXPECT_EQ(load_ocr_image(dir / "notes.txt").error().message, "unsupported image format");
}

TEST(LoadOcrImage, AQuarterTurnSwapsTheSides) {
  corvale::testing::TempDir dir;
  const std::string path = dir / "turned.png";
  // make_fixture.py: a 6 x 4 RGB PNG with an eXIf orientation of 6.
  const std::string cmd = std::string("python3 '") + IMAGE_FIXTURE_PY + "' png '" + path +
                          "' 6 4 3 8 index --orientation 6";
  // Needs python3 on the machine. Asserting the exit status keeps a failed script from looking
  // like a decoding error.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto image = load_ocr_image(path);
  ASSERT_TRUE(image.ok()) << image.error().message;
  // The stored 6 x 4 comes out as 4 x 6: callers get the picture already turned, and box
  // coordinates found on it refer to the turned sides.
  EXPECT_EQ(image->width, 4u);
  EXPECT_EQ(image->height, 6u);
}

TEST(LoadOcrImage, GreyAndTransparentPicturesBecomeRgbOnWhite) {
  corvale::testing::TempDir dir;
  struct Case {
    int channels;
    std::string samples;
    std::vector<uint8_t> rgb;
  };
  // Each picture is 2 x 1, so the samples are two pixels of `channels` values. Grey is repeated
  // into all three channels. Alpha 0 turns the pixel white whatever its colour, here a black that
  // would otherwise show; alpha 255 keeps the colour as it is.
  const Case cases[] = {
      {1, "rgb:7,200", {7, 7, 7, 200, 200, 200}},
      {4, "rgb:0,0,0,0,10,20,30,255", {255, 255, 255, 10, 20, 30}},
      {2, "rgb:0,0,100,255", {255, 255, 255, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    const std::string path = dir / "p.png";
    const std::string cmd = std::string("python3 '") + IMAGE_FIXTURE_PY + "' png '" + path +
                            "' 2 1 " + std::to_string(c.channels) + " 8 '" + c.samples + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto image = load_ocr_image(path);
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->channels, image::Channels::Rgb);
    EXPECT_EQ(image->data, c.rgb);
  }
}

TEST(DetectorInput, SidesAreMultiplesOf32WithTheLongSideAtMost960) {
  struct Case {
    uint32_t w, h, dw, dh;
  };
  // The picture is first shrunk if its long side exceeds 960, then each side is rounded to the
  // nearest multiple of 32, at least 32. 48 is 1.5 units and goes up to 64, while 47 goes down to
  // 32. 10 x 2000 shrinks to 4.8 x 960, and the short side is raised to 32. The sides round
  // separately, so the aspect ratio can change.
  const Case cases[] = {
      {1, 1, 32, 32},         {1000, 500, 960, 480}, {50, 50, 64, 64},    {48, 47, 64, 32},
      {4096, 2048, 960, 480}, {960, 960, 960, 960},  {10, 2000, 32, 960}, {200, 100, 192, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    EXPECT_EQ(detector_size(c.w, c.h), std::make_pair(c.dw, c.dh));
  }
}

TEST(DetectorInput, PlanesAreBlueGreenRedFromMinusOneToOne) {
  // Both sides are already multiples of 32, so the size stays the same and the values can be
  // compared exactly.
  image::Picture image = image::blank_picture(64, 32, image::Channels::Rgb, 8);
  for (size_t i = 0; i < image.data.size(); i += 3) {
    image.data[i] = 255;
    image.data[i + 1] = 0;
    image.data[i + 2] = 51;
  }
  const DetectorInput input = detector_input(image);
  ASSERT_EQ(input.width, 64u);
  ASSERT_EQ(input.height, 32u);
  ASSERT_EQ(input.values.size(), size_t{3} * 64 * 32);
  const size_t plane = size_t{64} * 32;
  // Planes follow each other whole: blue from 0, green from `plane`, red from 2 * plane. 51 /
  // 127.5 - 1 = -0.6.
  EXPECT_FLOAT_EQ(input.values[0], 51 / 127.5f - 1);
  EXPECT_FLOAT_EQ(input.values[plane + 100], -1.0f);
  // This index is the last element of the tensor, so the red plane is filled to its end.
  EXPECT_FLOAT_EQ(input.values[2 * plane + plane - 1], 1.0f);
}

}  // namespace
}  // namespace corvale::ocr
