/*
 * Tests a 64-bit picture hash and the two hashes built on it: one for a still image, scaled to fit
 * 256 pixels first, and one for a video, taken from a 5 x 5 montage of its frames. The base hash
 * is compared with a Python script's output, so the C++ code is not its own yardstick. The later
 * tests then use perceptual_hash and phash_montage as the expected values, and check the montage
 * canvas pixel by pixel. Pictures are synthetic, made by the two helpers at the top.
 */
#include "assets/phash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "assets/oshash.h"
#include "base/hash.h"
#include "image/convert.h"
#include "image/resample.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "tools/run.h"

namespace corvale::assets {
namespace {

using image::Channels;
using image::Picture;

// The callback's result is narrowed to 8 bits, so a formula has to stay within 0 to 255 unless
// wrapping is wanted. The diagonal gradient, for example, peaks at (31 + 31) * 4 = 248.
Picture grey_picture(uint32_t w, uint32_t h, const std::function<uint8_t(uint32_t, uint32_t)>& at) {
  Picture p = image::blank_picture(w, h, Channels::Grey, 8);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p.data[static_cast<size_t>(y) * w + x] = at(x, y);
  return p;
}

Picture rgb_picture(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  Picture p = image::blank_picture(w, h, Channels::Rgb, 8);
  for (size_t i = 0; i < p.data.size(); i += 3) {
    p.data[i] = r;
    p.data[i + 1] = g;
    p.data[i + 2] = b;
  }
  return p;
}

// The reference script's hashes of 32 x 32 grey pictures.
std::vector<std::string> reference_hashes(const std::vector<Picture>& pictures) {
  testing::TempDir dir;
  std::string text;
  // Each picture becomes one line of decimal samples, row by row, and the script's answer is read
  // back as one hash a line in the same order.
  for (const Picture& p : pictures) {
    for (uint8_t v : p.data) text += std::to_string(v) + " ";
    text += "\n";
  }
  testing::write_file(dir / "pictures.txt", text);
  tools::RunSpec spec;
  spec.program = "python3";
  spec.args = {PHASH_REFERENCE_PY, dir / "pictures.txt"};
  spec.times.deadline = std::chrono::minutes(2);
  auto run = tools::run_to_end(spec);
  // A script that cannot run gives an empty list, which the caller's size check turns into a test
  // failure before any hash is indexed.
  if (!run.ok() || !run->status.success()) return {};
  return testing::lines_of(run->out);
}

TEST(PerceptualHash, EqualsThePlainReferenceBitForBit) {
  const std::vector<std::pair<const char*, Picture>> cases = {
      {"horizontal gradient", grey_picture(32, 32, [](uint32_t x, uint32_t) { return x * 8; })},
      {"vertical gradient", grey_picture(32, 32, [](uint32_t, uint32_t y) { return 255 - y * 8; })},
      {"diagonal gradient",
       grey_picture(32, 32, [](uint32_t x, uint32_t y) { return (x + y) * 4; })},
      {"checkerboard",
       grey_picture(32, 32, [](uint32_t x, uint32_t y) { return ((x / 4 + y / 4) % 2) * 255; })},
      {"fine checkerboard",
       grey_picture(32, 32, [](uint32_t x, uint32_t y) { return ((x + y) % 2) * 200; })},
      {"noise", grey_picture(32, 32, [](uint32_t x, uint32_t y) {
         return static_cast<uint8_t>((x * 7919 + y * 104729 + x * y * 31) % 256);
       })},
  };
  std::vector<Picture> pictures;
  for (const auto& c : cases) pictures.push_back(c.second);
  const std::vector<std::string> want = reference_hashes(pictures);
  ASSERT_EQ(want.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // The hash goes through its big-endian digest, so the hex text starts with the most
    // significant byte, as the script's text has to.
    EXPECT_EQ(to_hex(as_bytes(fingerprint_digest(perceptual_hash(cases[i].second)))), want[i]) << cases[i].first;
  }
}

TEST(PerceptualHash, BlackIsZeroInEveryFormatAndSize) {
  // The last picture has no pixels at all and must still hash to 0 instead of failing.
  for (const Picture& p : {image::blank_picture(32, 32, Channels::Grey, 8),
                           image::blank_picture(32, 32, Channels::Rgba, 8),
                           image::blank_picture(7, 300, Channels::Rgb, 16),
                           image::blank_picture(0, 10, Channels::Rgb, 8)}) {
    EXPECT_EQ(perceptual_hash(p), 0u) << p.width << " x " << p.height;
  }
}

TEST(PerceptualHash, ColourPicturesHashTheirLuma) {
  // White and black in RGB and in RGBA (alpha ignored) are luma 255 and 0.
  const auto white_left = [](uint32_t x, uint32_t) { return x < 12; };
  for (Channels channels : {Channels::Rgb, Channels::Rgba}) {
    Picture colour = image::blank_picture(32, 32, channels, 8);
    const size_t step = colour.channel_count();
    for (uint32_t y = 0; y < 32; ++y) {
      for (uint32_t x = 0; x < 32; ++x) {
        uint8_t* px = colour.data.data() + (static_cast<size_t>(y) * 32 + x) * step;
        for (size_t c = 0; c < 3; ++c) px[c] = white_left(x, y) ? 255 : 0;
        // Alpha varies from 0 to 248 across the row, so a hash that blended or read it would
        // differ from the grey one.
        if (step == 4) px[3] = static_cast<uint8_t>(x * 8);
      }
    }
    const Picture grey =
        grey_picture(32, 32, [&](uint32_t x, uint32_t y) { return white_left(x, y) ? 255 : 0; });
    EXPECT_EQ(perceptual_hash(colour), perceptual_hash(grey));
    // Without this, two hashes that were both 0 would pass the comparison above.
    EXPECT_NE(perceptual_hash(grey), 0u);
  }
}

TEST(VideoPhash, PositionsAndPickedIndices) {
  // The 25 positions run from 0.05 to 0.914 in steps of 0.036. An index is the position times the
  // entry count, rounded down: with 81 entries 0.05 gives 4.05, so 4, and 0.914 gives 74.03, so
  // 74. With few entries the same index comes up repeatedly.
  const auto& positions = video_phash_positions();
  EXPECT_DOUBLE_EQ(positions.front(), 0.05);
  EXPECT_DOUBLE_EQ(positions[1], 0.086);
  EXPECT_DOUBLE_EQ(positions.back(), 0.914);
  const std::vector<std::pair<size_t, std::vector<size_t>>> cases = {
      {81, {4, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 41, 44, 47, 50, 53, 56, 59, 62, 65,
            68, 71, 74}},
      {9, {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8}},
      {25, {1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 21,
            22}},
      {1, std::vector<size_t>(25, 0)},
      {0, {}},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(video_phash_indices(n), want) << n;
}

TEST(VideoPhash, PicksPresentEntriesOnly) {
  // The XOR pattern varies along both axes, so a shifted or transposed cell fails the pixel
  // comparison below.
  const Picture frame = grey_picture(160, 90, [](uint32_t x, uint32_t y) { return (x ^ y) & 0xff; });
  std::vector<std::optional<Picture>> frames(81);
  EXPECT_EQ(video_phash_from_frames(frames), std::nullopt);
  EXPECT_EQ(video_phash_from_frames({}), std::nullopt);
  // Entry 3 is never picked from 81.
  frames[3] = frame;
  EXPECT_EQ(video_phash_from_frames(frames), std::nullopt);
  frames[4] = frame;
  // The 81-entry picks are all different, so entry 4 fills one cell; absent picks are dropped and
  // leave no gap in the list.
  EXPECT_EQ(video_phash_from_frames(frames), phash_montage({frame}));

  // Five cells of 160 x 90 each way make 800 x 450, even when a single frame is given.
  const Picture canvas = phash_montage_canvas({frame});
  EXPECT_EQ(canvas.width, 800u);
  EXPECT_EQ(canvas.height, 450u);
  // One frame top left, black elsewhere.
  const Picture cell = image::to_rgb8(frame);
  for (uint32_t y = 0; y < canvas.height; ++y) {
    for (uint32_t x = 0; x < canvas.width; ++x) {
      const uint8_t got = canvas.data[(static_cast<size_t>(y) * canvas.width + x) * 3];
      const uint8_t want = x < 160 && y < 90 ? cell.data[(static_cast<size_t>(y) * 160 + x) * 3] : 0;
      ASSERT_EQ(got, want) << x << "," << y;
    }
  }

  // 9 entries: entry 0 is picked twice, so it fills the first two cells.
  std::vector<std::optional<Picture>> small(9);
  small[0] = frame;
  EXPECT_EQ(video_phash_from_frames(small), phash_montage({frame, frame}));
}

TEST(VideoPhash, MontageCellsTakeTheTallestFrame) {
  const Picture wide = rgb_picture(160, 90, 255, 255, 255);
  const Picture tall = rgb_picture(160, 120, 255, 255, 255);
  const Picture canvas = phash_montage_canvas({wide, tall});
  EXPECT_EQ(canvas.width, 800u);
  EXPECT_EQ(canvas.height, 600u);
  // The 160 x 90 frame is stretched over the whole 120-pixel cell.
  for (uint32_t y : {0u, 60u, 119u}) {
    EXPECT_EQ(canvas.data[(static_cast<size_t>(y) * 800 + 10) * 3], 255) << y;
    EXPECT_EQ(canvas.data[(static_cast<size_t>(y) * 800 + 170) * 3], 255) << y;
    EXPECT_EQ(canvas.data[(static_cast<size_t>(y) * 800 + 330) * 3], 0) << y;
  }
  EXPECT_EQ(canvas.data[(static_cast<size_t>(120) * 800 + 10) * 3], 0);
  // Only the first 25 frames count; a zero-width frame counts as 0.
  std::vector<Picture> many(30, wide);
  // This 500-pixel frame is the 31st, so it must not raise the cells above 90 pixels.
  many.push_back(rgb_picture(10, 500, 255, 255, 255));
  EXPECT_EQ(phash_montage_canvas(many).height, 450u);
  // A cell is at least one pixel high, hence 5 for the five rows.
  EXPECT_EQ(phash_montage_canvas({image::blank_picture(0, 50, Channels::Rgb, 8)}).height, 5u);
}

TEST(ImagePhash, HashesThePictureFittedInto256) {
  const Picture p = grey_picture(512, 300, [](uint32_t x, uint32_t y) { return (x / 64 + y / 50) * 20; });
  // The longer edge becomes 256 and the other follows the ratio: 300 * 256 / 512 = 150. The 40 x
  // 20 picture below is enlarged the same way, to 256 x 128.
  EXPECT_EQ(image_phash(p), perceptual_hash(image::scale_thumbnail(p, 256, 150)));
  const Picture small = grey_picture(40, 20, [](uint32_t x, uint32_t) { return x * 6; });
  EXPECT_EQ(image_phash(small), perceptual_hash(image::scale_thumbnail(small, 256, 128)));
  EXPECT_EQ(image_phash(image::blank_picture(0, 0, Channels::Rgb, 8)), 0u);
}

}  // namespace
}  // namespace corvale::assets
