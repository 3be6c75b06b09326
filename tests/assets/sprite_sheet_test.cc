/*
 * Tests the making of a sprite sheet, a grid of video frames in one JPEG, and of the WebVTT text
 * that maps playing time to its cells. One probe of the helper at the middle of the video picks
 * the grid: 9 x 9 if it answers, 3 x 3 if not. Frames are then read one by one at the middle of
 * each cell's share of the video, until the cells, the time budget or the stop flag end the loop.
 * FakeTools scripts both tools and a manual clock, so budgets pass without waiting; the last test
 * runs the real programs.
 */
#include "assets/sprite_sheet.h"

#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/phash.h"
#include "image/convert.h"
#include "image/decode_image.h"
#include "stand_ins.h"
#include "support/media_clips.h"
#include "support/temp_dir.h"

namespace corvale::assets {
namespace {

using image::Picture;

// A flat grey level survives lossy coding almost unchanged, so the sheet tests can tell a filled
// cell (200) from a black one with loose thresholds.
std::string jpeg_frame(uint32_t w, uint32_t h, uint8_t level = 200) {
  Picture p = image::blank_picture(w, h, image::Channels::Rgb, 8);
  std::fill(p.data.begin(), p.data.end(), level);
  return image::encode_jpeg(p, 90, image::ChromaSampling::Full).value();
}

// Scripted tools: the helper's probe answer, one frame answer a cell index,
// and a manual clock the frame reads advance.
struct FakeTools {
  bool helper_reads = true;
  // The frame of cell i (by the requested fraction); empty text: a failure.
  std::function<std::string(uint32_t i)> frame = [](uint32_t) { return jpeg_frame(160, 90); };
  std::chrono::milliseconds per_frame{0};
  std::function<void(uint32_t i)> after_frame = [](uint32_t) {};
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::vector<float> fractions;
  std::vector<std::pair<float, uint32_t>> helper_calls;
  uint32_t cells = 81;

  // The callbacks hold a pointer to this object, so it has to outlive the returned tools and stay
  // in place. They also record their calls here for the test to inspect.
  VideoFrameTools tools() {
    VideoFrameTools t;
    t.helper_frame = [this](const std::string&, float fraction,
                            uint32_t edge) -> Result<std::string, std::string> {
      helper_calls.emplace_back(fraction, edge);
      cells = helper_reads ? 81 : 9;
      if (!helper_reads) return Err{std::string("worker protocol: video_unreadable")};
      return jpeg_frame(160, 90);
    };
    t.extract_frame = [this](const std::string&, float fraction,
                             uint32_t edge) -> Result<std::string, std::string> {
      EXPECT_EQ(edge, 160u);
      fractions.push_back(fraction);
      // The cell index is just the number of earlier reads, which holds because cells are read in
      // order, one read each.
      const auto i = static_cast<uint32_t>(fractions.size() - 1);
      // Time passes and the hook runs before the answer is made, so a stop or a spent budget is
      // already in effect when the caller gets this frame.
      clock->advance(per_frame);
      after_frame(i);
      std::string bytes = frame(i);
      if (bytes.empty()) return Err{std::string("worker protocol: video_unreadable")};
      return bytes;
    };
    t.clock = clock;
    return t;
  }
};

struct JpegHeader {
  // TJSAMP_444 is 0, so a default of -1 keeps an unread header from passing as full chroma
  // sampling.
  int width = 0, height = 0, subsampling = -1;
};
JpegHeader jpeg_header(const std::string& bytes) {
  JpegHeader h;
  int colorspace = 0;
  tjhandle handle = tjInitDecompress();
  tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<unsigned long>(bytes.size()), &h.width, &h.height,
                      &h.subsampling, &colorspace);
  tjDestroy(handle);
  return h;
}

// The decoded sheet's red sample at x, y.
uint8_t sheet_sample(const SpriteSheet& sheet, uint32_t x, uint32_t y) {
  // Every call decodes the whole sheet again.
  const Picture picture =
      image::to_rgb8(image::decode_image(image::ImageSource::memory(sheet.jpeg)).value().picture);
  return picture.data[(static_cast<size_t>(y) * picture.width + x) * 3];
}

TEST(SpriteSheet, NineByNineWhenTheHelperReadsTheMiddle) {
  FakeTools fake;
  std::atomic<bool> stop{false};
  auto sheet = make_sprite_sheet("/v/a.mp4", 810'000, stop, fake.tools());
  ASSERT_TRUE(sheet.ok()) << sheet.error().text;
  // The probe happens exactly once, at the middle of the video and with the cell width as the edge
  // limit.
  EXPECT_EQ(fake.helper_calls, (std::vector<std::pair<float, uint32_t>>{{0.5f, 160}}));
  EXPECT_EQ(sheet->meta, (SpriteMeta{9, 9, 160, 90, 81, 10'000}));
  ASSERT_EQ(fake.fractions.size(), 81u);
  // Cell i is sampled at its centre, (i + 0.5) / 81, so cell 40 lies at exactly 0.5. The floats
  // are compared for equality, so the order of the arithmetic matters.
  for (uint32_t i = 0; i < 81; ++i)
    EXPECT_EQ(fake.fractions[i], (static_cast<float>(i) + 0.5f) / 81.0f) << i;
  ASSERT_EQ(sheet->frames.size(), 81u);
  for (const auto& frame : sheet->frames) {
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 160u);
    EXPECT_EQ(frame->height, 90u);
  }
  const JpegHeader header = jpeg_header(sheet->jpeg);
  EXPECT_EQ(header.width, 1440);
  EXPECT_EQ(header.height, 810);
  EXPECT_EQ(header.subsampling, TJSAMP_444);
  // The JSON is compared as text, so the key order and the absence of spaces are part of the
  // format.
  EXPECT_EQ(sprite_meta_json(sheet->meta),
            R"({"columns":9,"rows":9,"cell_width":160,"cell_height":90,"count":81,)"
            R"("step_ms":10000})");
}

TEST(SpriteSheet, ThreeByThreeWhenTheHelperFails) {
  FakeTools fake;
  fake.helper_reads = false;
  std::atomic<bool> stop{false};
  auto sheet = make_sprite_sheet("/v/a.mp4", 50, stop, fake.tools());
  ASSERT_TRUE(sheet.ok()) << sheet.error().text;
  // The step is the duration divided by the cell count, rounded down: 50 / 9 gives 5 ms.
  EXPECT_EQ(sheet->meta, (SpriteMeta{3, 3, 160, 90, 9, 5}));
  EXPECT_EQ(fake.fractions.size(), 9u);
  EXPECT_EQ(fake.fractions[4], 0.5f);
  EXPECT_EQ(jpeg_header(sheet->jpeg).width, 480);
  EXPECT_EQ(jpeg_header(sheet->jpeg).height, 270);
}

TEST(SpriteSheet, FewerThanHalfTheCellsFail) {
  struct Case {
    bool helper_reads;
    uint32_t readable;  // the first cells that give a frame
    bool ok;
  };
  // At least half the cells must be read: 41 of 81 (40 is under 40.5) and 5 of 9 (4 is under 4.5).
  for (const Case& c : std::vector<Case>{
           {true, 40, false}, {true, 41, true}, {false, 4, false}, {false, 5, true}}) {
    FakeTools fake;
    fake.helper_reads = c.helper_reads;
    fake.frame = [&](uint32_t i) { return i < c.readable ? jpeg_frame(160, 90) : std::string(); };
    std::atomic<bool> stop{false};
    auto sheet = make_sprite_sheet("/v/a.mp4", 90'000, stop, fake.tools());
    ASSERT_EQ(sheet.ok(), c.ok) << c.readable;
    if (!c.ok) {
      EXPECT_EQ(sheet.error(), (GenerateFailure{GenerateFault::VideoFramesUnreadable, kFramesUnreadable}))
          << c.readable;
      continue;
    }
    const uint32_t n = c.helper_reads ? 81 : 9;
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(sheet->frames[i].has_value(), i < c.readable);
    // A read cell shows its frame, a missing one stays black.
    const uint32_t columns = c.helper_reads ? 9 : 3;
    const uint32_t last = n - 1;
    EXPECT_GT(sheet_sample(*sheet, 80, 45), 180);
    // This is the centre of the last cell, which none of the passing cases fills: cell 80 is
    // column 8, row 8, at (1360, 765); in the small grid cell 8 is at (400, 225).
    EXPECT_LT(sheet_sample(*sheet, 160 * (last % columns) + 80, 90 * (last / columns) + 45), 16);
  }
  // Bytes that do not decode count as a failure.
  FakeTools fake;
  fake.frame = [](uint32_t i) { return i < 50 ? jpeg_frame(160, 90) : std::string("not a jpeg"); };
  std::atomic<bool> stop{false};
  auto sheet = make_sprite_sheet("/v/a.mp4", 90'000, stop, fake.tools());
  ASSERT_TRUE(sheet.ok());
  // The sheet still succeeds with 50 good cells, and the undecodable cell is left empty.
  EXPECT_FALSE(sheet->frames[50]);
}

TEST(SpriteSheet, TheFrameBudgetEndsReading) {
  struct Case {
    // The third case stays just inside the budget: 81 * 1,481 ms is 119,961 ms, so all cells are
    // read. In the first, 49 reads take 118,090 ms and the 50th brings it to 120,500.
    std::chrono::milliseconds per_frame;
    size_t reads;
    bool ok;
  };
  // 2,410 ms a frame passes 120 s after the 50th frame; 4,100 ms after the 30th.
  for (const Case& c : std::vector<Case>{{std::chrono::milliseconds(2'410), 50, true},
                                         {std::chrono::milliseconds(4'100), 30, false},
                                         {std::chrono::milliseconds(1'481), 81, true}}) {
    FakeTools fake;
    fake.per_frame = c.per_frame;
    std::atomic<bool> stop{false};
    auto sheet = make_sprite_sheet("/v/a.mp4", 90'000, stop, fake.tools());
    EXPECT_EQ(fake.fractions.size(), c.reads) << c.per_frame.count();
    // Running out of time is no failure by itself. The half rule decides: 50 frames are enough for
    // 81 cells, 30 are not.
    ASSERT_EQ(sheet.ok(), c.ok) << c.per_frame.count();
    if (!c.ok) {
      EXPECT_EQ(sheet.error().text, kFramesUnreadable);
      continue;
    }
    size_t present = 0;
    for (const auto& f : sheet->frames) present += f.has_value();
    // The frame that crosses the limit is kept, since the budget only prevents further reads.
    EXPECT_EQ(present, c.reads);
  }
}

TEST(SpriteSheet, TheStopFlagEndsTheSheet) {
  // With 0 the flag is set before the call and no frame may be read; with 5 it is set during the
  // fifth read and a sixth must not start.
  for (uint32_t after : {0u, 5u}) {
    FakeTools fake;
    std::atomic<bool> stop{after == 0};
    fake.after_frame = [&](uint32_t i) {
      if (i + 1 == after) stop = true;
    };
    auto sheet = make_sprite_sheet("/v/a.mp4", 90'000, stop, fake.tools());
    ASSERT_FALSE(sheet.ok());
    // Five frames would also be too few for a sheet, so this checks that the stop is reported as
    // such and not as unreadable frames.
    EXPECT_EQ(sheet.error(), (GenerateFailure{GenerateFault::TimedOut, kGenerateTimeout}));
    EXPECT_EQ(fake.fractions.size(), after);
  }
}

TEST(SpriteSheet, CellHeightFromTheFirstFrameRead) {
  struct Case {
    uint32_t w, h, cell;
  };
  // The height is 160 * h / w, rounded down to an even number and at least 2: 160 * 160 / 90 is
  // 284.4, so 284; 91 gives 90; 1 gives 2.
  for (const Case& c : std::vector<Case>{
           {160, 90, 90}, {90, 160, 284}, {160, 1, 2}, {160, 91, 90}, {160, 3, 2}, {160, 5, 4}}) {
    FakeTools fake;
    // The first cell fails; the second gives the size, later ones another.
    fake.frame = [&](uint32_t i) {
      if (i == 0) return std::string();
      // Later frames would give a height of 120, so a size taken from any of them would show.
      return i == 1 ? jpeg_frame(c.w, c.h) : jpeg_frame(160, 120);
    };
    std::atomic<bool> stop{false};
    auto sheet = make_sprite_sheet("/v/a.mp4", 90'000, stop, fake.tools());
    ASSERT_TRUE(sheet.ok()) << sheet.error().text;
    EXPECT_EQ(sheet->meta.cell_height, c.cell) << c.w << " x " << c.h;
    EXPECT_EQ(jpeg_header(sheet->jpeg).height, static_cast<int>(9 * c.cell));
    EXPECT_EQ(sprite_cell_height(c.w, c.h), c.cell);
  }
  // A width of 0 counts as 1, which avoids a division by zero: 160 * 90 = 14,400.
  EXPECT_EQ(sprite_cell_height(0, 90), 14'400u);
}

TEST(SpriteSheet, FramesLargerThanAskedAndTooTallSheetsFail) {
  {
    // A frame beyond the 160-pixel edge is not read.
    FakeTools fake;
    fake.frame = [](uint32_t i) { return i == 0 ? jpeg_frame(161, 90) : jpeg_frame(160, 90); };
    std::atomic<bool> stop{false};
    auto sheet = make_sprite_sheet("/v/a.mp4", 90'000, stop, fake.tools());
    ASSERT_TRUE(sheet.ok()) << sheet.error().text;
    // The oversized frame only costs its own cell; the next one sets the cell size and the sheet
    // goes on.
    EXPECT_FALSE(sheet->frames[0]);
    EXPECT_TRUE(sheet->frames[1]);
  }
  {
    // 1 x 160 gives cells 25,600 high: nine rows are beyond a JPEG.
    FakeTools fake;
    fake.frame = [](uint32_t) { return jpeg_frame(1, 160); };
    std::atomic<bool> stop{false};
    auto sheet = make_sprite_sheet("/v/a.mp4", 90'000, stop, fake.tools());
    // All 81 frames are readable here, so the failure comes from the sheet's size: 9 * 25,600 =
    // 230,400 rows.
    ASSERT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.error().text,
              "JPEG encode: a sprite sheet of 1440 x 230400 pixels exceeds the JPEG limit of "
              "65500 pixels");
  }
}

TEST(SpriteVtt, CuesForEveryCell) {
  const SpriteMeta wide{9, 9, 160, 90, 81, 10'000};
  const std::vector<std::string> lines =
      testing::lines_of(sprite_vtt_text("sprite-7-2-v1.jpg", 810'000, wide));
  ASSERT_EQ(lines.size(), 2u + 81 * 3);
  const std::vector<std::string> head(lines.begin(), lines.begin() + 8);
  EXPECT_EQ(head, (std::vector<std::string>{
                      "WEBVTT", "", "00:00:00.000 --> 00:00:10.000",
                      "sprite-7-2-v1.jpg#xywh=0,0,160,90", "", "00:00:10.000 --> 00:00:20.000",
                      "sprite-7-2-v1.jpg#xywh=160,0,160,90", ""}));
  // Cell 9 is the first of the second row, so x returns to 0 and y moves down by one cell height.
  EXPECT_EQ(lines[2 + 9 * 3 + 1], "sprite-7-2-v1.jpg#xywh=0,90,160,90");
  EXPECT_EQ(lines[2 + 80 * 3], "00:13:20.000 --> 00:13:30.000");
  // Cell 80 is column 8, row 8: x = 8 * 160 and y = 8 * 90. Its time is 80 * 10 s = 800 s, or
  // 13:20.
  EXPECT_EQ(lines[2 + 80 * 3 + 1], "sprite-7-2-v1.jpg#xywh=1280,720,160,90");
  const std::string text = sprite_vtt_text("s.jpg", 810'000, wide);
  EXPECT_EQ(text.substr(text.size() - 4), "90\n\n");

  struct Case {
    int64_t duration;
    SpriteMeta meta;
    std::string last;
  };
  // The last cue ends at the duration, not at start plus step, which absorbs the rounding of the
  // step: 24 + 3 would be 27, but the cue runs to 30; 802,320 + 10,029 would overshoot 812,345. If
  // the start already lies past the duration, as 80 does for 50, the cue ends 1 ms after its
  // start.
  for (const Case& c : std::vector<Case>{
           {50, {9, 9, 160, 90, 81, 1}, "00:00:00.080 --> 00:00:00.081"},
           {360'000'000, {9, 9, 160, 90, 81, 4'444'444}, "98:45:55.520 --> 100:00:00.000"},
           {812'345, {9, 9, 160, 90, 81, 10'029}, "00:13:22.320 --> 00:13:32.345"},
           {30, {3, 3, 160, 284, 9, 3}, "00:00:00.024 --> 00:00:00.030"}}) {
    const std::vector<std::string> cues = testing::lines_of(sprite_vtt_text("", c.duration, c.meta));
    ASSERT_EQ(cues.size(), 2u + c.meta.count * 3) << c.duration;
    EXPECT_EQ(cues[cues.size() - 3], c.last) << c.duration;
    EXPECT_EQ(cues[cues.size() - 2].substr(0, 6), "#xywh=") << c.duration;
  }
  // Negative times are clamped to zero.
  EXPECT_EQ(vtt_time(-5), "00:00:00.000");
  EXPECT_EQ(vtt_time(3'723'004), "01:02:03.004");
}

// The native tools on a generated clip: the helper gives the 9 x 9 sheet,
// ffmpeg alone the 3 x 3 one; the sheet's frames give the video hash.
TEST(SpriteSheet, RealToolsOnAGeneratedClip) {
  testing::TempDir dir;
  ASSERT_TRUE(testing::make_test_video(dir / "clip.mp4", 64, 36, 4.0));
  std::atomic<bool> stop{false};
  {
    test::StandIns tools;
    tools.link("framewell", FRAMEWELL_EXE);
    tools.link("ffprobe", FFPROBE_EXE);
    tools.link("ffmpeg", FFMPEG_EXE);
    auto sheet = make_sprite_sheet(dir / "clip.mp4", 4'000, stop);
    ASSERT_TRUE(sheet.ok()) << sheet.error().text;
    // The 64 x 36 clip has the ratio of a 160 x 90 cell, and 4,000 / 81 rounds down to a step of
    // 49 ms.
    EXPECT_EQ(sheet->meta, (SpriteMeta{9, 9, 160, 90, 81, 49}));
    for (const auto& f : sheet->frames) EXPECT_TRUE(f);
    EXPECT_TRUE(video_phash_from_frames(sheet->frames));
    const auto frames = read_phash_frames(dir / "clip.mp4", native_frame_tools());
    // One frame for each of the 25 hash positions, read from the clip directly instead of taken
    // from the sheet.
    ASSERT_EQ(frames.size(), 25u);
    for (const auto& f : frames) EXPECT_TRUE(f);
  }
  {
    test::StandIns tools;
    tools.link("ffprobe", FFPROBE_EXE);
    tools.link("ffmpeg", FFMPEG_EXE);
    auto sheet = make_sprite_sheet(dir / "clip.mp4", 4'000, stop);
    ASSERT_TRUE(sheet.ok()) << sheet.error().text;
    EXPECT_EQ(sheet->meta.columns, 3u);
    EXPECT_EQ(sheet->meta.count, 9u);
  }
  {
    test::StandIns tools;  // no tools at all
    // The failed probe only selects the small grid; the error comes from the frame reads that fail
    // after it.
    auto sheet = make_sprite_sheet(dir / "clip.mp4", 4'000, stop);
    ASSERT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.error().text, kFramesUnreadable);
  }
}

}  // namespace
}  // namespace corvale::assets
