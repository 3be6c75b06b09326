// Image thumbnails on pictures made by ffmpeg, the pixel steps on small
// hand-made images, and video thumbnails from a stand-in video helper.
#include "worker/preview/thumbnail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview_images.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "image/image_decode.h"
#include "image/image_ops.h"
#include "tools/native_tools.h"

namespace corvale::worker {
namespace {

using namespace corvale::image;
using corvale::testing::read_file;
using corvale::testing::TempDir;
using corvale::testing::write_file;

std::string protocol_text(const WorkerError& e) {
  const auto* p = std::get_if<worker_error::Protocol>(&e);
  return p ? p->text : "<" + to_string(e) + ">";
}

struct Size {
  uint32_t width, height;
  friend bool operator==(const Size&, const Size&) = default;
};

TEST(Thumbnail, EachFormatIsFittedInto384) {
  TempDir dir;
  struct Case {
    const char* name;
    int width, height;
    Size expected;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"wide.png", 100, 50, {384, 192}, {}},
      {"thin.png", 1, 1000, {1, 384}, {}},
      {"wide.jpg", 100, 50, {384, 192}, {}},
      {"tall.gif", 30, 60, {192, 384}, {}},
      {"wide.webp", 800, 200, {384, 96}, {}},
      {"big.jpg", 4000, 3000, {384, 288}, {}},
      {"grey.png", 384, 384, {384, 384}, {"-pix_fmt", "gray16be"}},
      {"palette.png", 64, 32, {384, 192}, {"-pix_fmt", "pal8"}},
      {"deep.png", 48, 32, {384, 256}, {"-pix_fmt", "rgb48be"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    ASSERT_TRUE(testing::make_image(path, c.width, c.height, c.extra));
    auto shot = image_thumbnail(path);
    ASSERT_TRUE(shot.ok()) << to_string(shot.error());
    EXPECT_EQ((Size{shot->width, shot->height}), c.expected);
    const auto decoded = testing::decode_jpeg(shot->jpeg);
    EXPECT_EQ((Size{uint32_t(decoded.width), uint32_t(decoded.height)}), c.expected);
    EXPECT_FALSE(decoded.rgb.empty());
  }
}

TEST(Thumbnail, ExifOrientationTurnsThePicture) {
  TempDir dir;
  const std::string plain = dir / "plain.jpg";
  ASSERT_TRUE(testing::make_image(plain, 4000, 3000));
  const std::string turned = dir / "turned.jpg";
  write_file(turned, testing::with_exif_orientation(read_file(plain), 6));
  auto shot = image_thumbnail(turned);
  ASSERT_TRUE(shot.ok()) << to_string(shot.error());
  EXPECT_EQ((Size{shot->width, shot->height}), (Size{288, 384}));
  // Orientation 1 and out-of-range values leave it as it is.
  for (uint16_t o : {1, 9}) {
    write_file(turned, testing::with_exif_orientation(read_file(plain), o));
    auto same = image_thumbnail(turned);
    ASSERT_TRUE(same.ok());
    EXPECT_EQ((Size{same->width, same->height}), (Size{384, 288})) << o;
  }
}

TEST(Thumbnail, SizeLimitsRefuseFromTheHeader) {
  TempDir dir;
  const std::string huge = dir / "huge.png";
  ASSERT_TRUE(testing::make_solid_image(huge, 8000, 5000, "blue"));
  auto too_large = image_thumbnail(huge);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(protocol_text(too_large.error()), "preview_image_too_large");

  const std::string wide = dir / "wide.png";
  ASSERT_TRUE(testing::make_solid_image(wide, 20000, 100, "blue"));
  auto beyond = image_thumbnail(wide);
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(protocol_text(beyond.error()),
            "image dimensions 20000 x 100 exceed the decoder limit of 16384 x 16384");
}

TEST(Thumbnail, FormatComesFromTheFirstBytesThenTheExtension) {
  TempDir dir;
  const std::string png_named_jpg = dir / "really-a-png.jpg";
  ASSERT_TRUE(testing::make_image(dir / "a.png", 100, 50));
  write_file(png_named_jpg, read_file(dir / "a.png"));
  EXPECT_TRUE(image_thumbnail(png_named_jpg).ok());

  write_file(dir / "broken.png", "not an image at all");
  auto broken = image_thumbnail(dir / "broken.png");
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(protocol_text(broken.error()).starts_with("PNG: ")) << to_string(broken.error());

  write_file(dir / "notes.txt", "not an image at all");
  auto unknown = image_thumbnail(dir / "notes.txt");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(protocol_text(unknown.error()), "unsupported image format");

  write_file(dir / "empty.gif", "");
  auto empty = image_thumbnail(dir / "empty.gif");
  ASSERT_FALSE(empty.ok());
  EXPECT_TRUE(protocol_text(empty.error()).starts_with("GIF: ")) << to_string(empty.error());

  auto missing = image_thumbnail(dir / "missing.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(to_string(missing.error()), "worker pipe: No such file or directory");
}

TEST(Thumbnail, TransparencyIsFlattenedOnWhite) {
  RgbaImage image{3, 1, {0, 0, 0, 0, 255, 0, 0, 128, 10, 20, 30, 255}};
  EXPECT_EQ(flatten_on_white(image), (std::vector<uint8_t>{255, 255, 255, 255, 127, 127, 10, 20, 30}));
  // Through a whole thumbnail: half-transparent red comes out pink.
  TempDir dir;
  ASSERT_TRUE(testing::make_solid_image(dir / "a.png", 8, 8, "red",
                                        {"-vf", "format=rgba,colorchannelmixer=aa=0.502"}));
  auto shot = image_thumbnail(dir / "a.png");
  ASSERT_TRUE(shot.ok()) << to_string(shot.error());
  const auto decoded = testing::decode_jpeg(shot->jpeg);
  ASSERT_FALSE(decoded.rgb.empty());
  const size_t middle = (192 * 384 + 192) * 3;
  EXPECT_NEAR(decoded.rgb[middle], 255, 4);
  EXPECT_NEAR(decoded.rgb[middle + 1], 127, 4);
  EXPECT_NEAR(decoded.rgb[middle + 2], 127, 4);
}

TEST(Thumbnail, BudgetPassesExactly196608Bytes) {
  EXPECT_TRUE(check_thumbnail_budget(196'608).ok());
  auto over = check_thumbnail_budget(196'609);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(to_string(over.error()), "worker protocol: thumbnail exceeds IPC budget");
}

TEST(ImageOps, FittedSizesRoundHalvesAwayAndStayAtLeastOne) {
  struct Case {
    uint32_t w, h;
    Size expected;
  };
  const Case cases[] = {
      {100, 50, {384, 192}}, {3000, 4000, {288, 384}}, {1, 1000, {1, 384}},
      {1000, 1, {384, 1}},   {384, 384, {384, 384}},   {768, 1, {384, 1}},
      {3, 2, {384, 256}},    {1, 1, {384, 384}},       {16384, 3, {384, 1}},
      // 384 / 256 x 3 = 4.5 rounds up to 5.
      {256, 3, {384, 5}},
  };
  for (const Case& c : cases) {
    const auto [w, h] = fit_in_box(c.w, c.h, 384);
    EXPECT_EQ((Size{w, h}), c.expected) << c.w << "x" << c.h;
  }
}

TEST(ImageOps, AreaAveragingWeighsCoveredFractions) {
  // Four grey levels in a row shrunk to three pixels: each output covers
  // 4/3 of a source pixel.
  RgbaImage row{4, 1, {}};
  for (uint8_t v : {0, 90, 180, 255}) row.pixels.insert(row.pixels.end(), {v, v, v, 255});
  const RgbaImage small = resample_area(row, 3, 1);
  ASSERT_EQ(small.pixels.size(), 12u);
  EXPECT_EQ(small.pixels[0], 23);    // (0 x 1 + 90 x 1/3) / (4/3) = 22.5
  EXPECT_EQ(small.pixels[4], 135);   // (90 x 2/3 + 180 x 2/3) / (4/3)
  EXPECT_EQ(small.pixels[8], 236);   // (180 x 1/3 + 255 x 1) / (4/3) = 236.25
  EXPECT_EQ(small.pixels[11], 255);
  // Enlarging repeats the pixels, blending only where an output pixel
  // straddles two.
  const RgbaImage big = resample_area(RgbaImage{2, 1, {0, 0, 0, 255, 200, 200, 200, 255}}, 5, 1);
  std::vector<uint8_t> grey;
  for (size_t i = 0; i < 5; ++i) grey.push_back(big.pixels[i * 4]);
  EXPECT_EQ(grey, (std::vector<uint8_t>{0, 0, 100, 200, 200}));
}

TEST(ImageOps, OrientationsTurnAndMirror) {
  // 2 x 3 pixels numbered 1..6 row by row (in the red channel).
  RgbaImage image{2, 3, {}};
  for (uint8_t v = 1; v <= 6; ++v) image.pixels.insert(image.pixels.end(), {v, 0, 0, 255});
  auto reds = [](const RgbaImage& i) {
    std::vector<int> out;
    for (size_t p = 0; p < i.pixels.size(); p += 4) out.push_back(i.pixels[p]);
    return out;
  };
  struct Case {
    uint16_t orientation;
    Size size;
    std::vector<int> pixels;
  };
  const Case cases[] = {
      {1, {2, 3}, {1, 2, 3, 4, 5, 6}}, {2, {2, 3}, {2, 1, 4, 3, 6, 5}},
      {3, {2, 3}, {6, 5, 4, 3, 2, 1}}, {4, {2, 3}, {5, 6, 3, 4, 1, 2}},
      {5, {3, 2}, {1, 3, 5, 2, 4, 6}}, {6, {3, 2}, {5, 3, 1, 6, 4, 2}},
      {7, {3, 2}, {6, 4, 2, 5, 3, 1}}, {8, {3, 2}, {2, 4, 6, 1, 3, 5}},
  };
  for (const Case& c : cases) {
    const RgbaImage turned = apply_orientation(image, c.orientation);
    EXPECT_EQ((Size{turned.width, turned.height}), c.size) << c.orientation;
    EXPECT_EQ(reds(turned), c.pixels) << c.orientation;
  }
}

TEST(ImageDecode, FormatsFromTheFirstBytesAndTheExtension) {
  EXPECT_EQ(sniff_image_format("\xFF\xD8\xFF\xE0"), ImageFormat::Jpeg);
  EXPECT_EQ(sniff_image_format("\x89PNG\r\n\x1A\n...."), ImageFormat::Png);
  EXPECT_EQ(sniff_image_format("GIF89a"), ImageFormat::Gif);
  EXPECT_EQ(sniff_image_format(std::string_view("RIFF\x10\0\0\0WEBPVP8 ", 16)), ImageFormat::WebP);
  EXPECT_EQ(sniff_image_format(std::string_view("RIFF\x10\0\0\0WAVEfmt ", 16)), std::nullopt);
  EXPECT_EQ(sniff_image_format("\xFF\xD8"), std::nullopt);
  EXPECT_EQ(image_format_for_extension("/a/B.JPEG"), ImageFormat::Jpeg);
  EXPECT_EQ(image_format_for_extension("b.WebP"), ImageFormat::WebP);
  EXPECT_EQ(image_format_for_extension("c.tiff"), std::nullopt);
  EXPECT_EQ(image_format_for_extension(".png"), std::nullopt);
}

class VideoThumbnail : public ::testing::Test {
 protected:
  TempDir native, media;
  corvale::testing::ScopedEnv native_env{tools::kNativeDirVariable, native.path()};

  // A helper that answers every frame request with the bytes of `frame`.
  void helper_answers(const std::string& frame) {
    write_file(native / "frame.jpg", frame);
    corvale::testing::write_script(
        native / "framewell",
        "[ \"$1\" = frame ] || exit 4\necho \"$3 $4\" > '" + native / "asked" + "'\ncat '" +
            native / "frame.jpg" + "'\n");
  }
};

TEST_F(VideoThumbnail, TheHelpersFrameAt01Within384IsSentWithItsSize) {
  ASSERT_TRUE(testing::make_image(media / "frame.jpg", 384, 216));
  helper_answers(read_file(media / "frame.jpg"));
  write_file(media / "clip.mp4", "video");
  auto shot = video_thumbnail(media / "clip.mp4");
  ASSERT_TRUE(shot.ok()) << to_string(shot.error());
  EXPECT_EQ((Size{shot->width, shot->height}), (Size{384, 216}));
  const std::string sent(shot->jpeg.begin(), shot->jpeg.end());
  EXPECT_EQ(sent, read_file(media / "frame.jpg"));
  EXPECT_EQ(read_file(native / "asked"), "0.1 384\n");
}

TEST_F(VideoThumbnail, ABadOrOversizedFrameIsRefused) {
  helper_answers("not a jpeg");
  write_file(media / "clip.mp4", "video");
  auto bad = video_thumbnail(media / "clip.mp4");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(protocol_text(bad.error()).starts_with("JPEG: ")) << to_string(bad.error());
  // A frame over the reply budget would end the worker if it were sent.
  ASSERT_TRUE(testing::make_image(media / "noise.jpg", 640, 480,
                                  {"-vf", "noise=alls=100:allf=t", "-q:v", "1"}));
  const std::string big = read_file(media / "noise.jpg");
  ASSERT_GT(big.size(), kThumbnailBudget);
  helper_answers(big);
  auto over = video_thumbnail(media / "clip.mp4");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(protocol_text(over.error()), "thumbnail exceeds IPC budget");
}

}  // namespace
}  // namespace corvale::worker
