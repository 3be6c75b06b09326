/*
 * Builds a storyboard in three stages: read frames at even steps, fix one cell size from the first
 * frame that decoded, then draw and encode the grid. The SpriteMeta made at the end describes that
 * grid, and sprite_vtt_text relies on it to turn a cell index into a time span and a pixel
 * rectangle. Both sides number cells row by row from the top left, so a change to the layout must
 * be made in both.
 */
#include "assets/sprite_sheet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/convert.h"
#include "image/resample.h"
#include "json/value.h"

namespace corvale::assets {
namespace {

constexpr uint32_t kWideGrid = 9;
constexpr uint32_t kNarrowGrid = 3;
// The largest side libjpeg encodes.
constexpr uint64_t kJpegMaxDimension = 65'500;

// Nothing is clipped here: the whole picture must fit inside the sheet at x, y.
void blit_rgb(const image::Picture& from, image::Picture& sheet, uint32_t x, uint32_t y) {
  const size_t row_bytes = static_cast<size_t>(from.width) * 3;
  for (uint32_t r = 0; r < from.height; ++r) {
    std::memcpy(sheet.data.data() + (static_cast<size_t>(y + r) * sheet.width + x) * 3,
                from.data.data() + static_cast<size_t>(r) * row_bytes, row_bytes);
  }
}

}  // namespace

std::string sprite_meta_json(const SpriteMeta& meta) {
  json::Value v = json::Value::object();
  v.set("columns", uint64_t{meta.columns});
  v.set("rows", uint64_t{meta.rows});
  v.set("cell_width", uint64_t{meta.cell_width});
  v.set("cell_height", uint64_t{meta.cell_height});
  v.set("count", uint64_t{meta.count});
  v.set("step_ms", meta.step_ms);
  return json::to_json(v);
}

// The result is even and at least 2. A 1920 x 1080 frame gives 90, while 160 x 91 gives 91 and is
// rounded down to 90.
uint32_t sprite_cell_height(uint32_t width, uint32_t height) {
  const uint64_t p = uint64_t{height} * kSpriteCellWidth / std::max<uint64_t>(width, 1);
  if (p < 3) return 2;
  // Beyond any real frame (the tools fit frames into 160 pixels); kept in range.
  return static_cast<uint32_t>(std::min<uint64_t>(p & ~uint64_t{1}, 0xfffffffeu));
}

Result<SpriteSheet, GenerateFailure> make_sprite_sheet(const std::string& path, int64_t duration_ms,
                                                   const std::atomic<bool>& stop,
                                                   const VideoFrameTools& tools) {
  const bool helper_reads = tools.helper_frame(path, 0.5f, kFrameEdge).ok();
  const uint32_t columns = helper_reads ? kWideGrid : kNarrowGrid;
  const uint32_t n = columns * columns;
  const std::shared_ptr<const Clock> clock = tools.clock ? tools.clock : system_clock();
  // Taken after the probe above, so the probe's time does not count against the frame budget.
  const Clock::Monotonic start = clock->monotonic();

  SpriteSheet sheet;
  sheet.frames.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    // The flag is read once before each cell, so a tool call already running is waited for.
    if (stop.load()) return Err{GenerateFailure{GenerateFault::TimedOut, kGenerateTimeout}};
    // Running out of time is not itself an error: the cells read so far are kept, and the
    // half-full check below decides.
    if (clock->monotonic() - start > kSpriteFrameBudget) break;
    // Aims at the middle of each step and so stays off both ends of the video: with 81 cells the
    // fractions run from about 0.006 to 0.994.
    const float fraction = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
    auto jpeg = tools.extract_frame(path, fraction, kFrameEdge);
    if (jpeg.ok()) sheet.frames[i] = decode_frame(*jpeg);
  }
  const auto read = static_cast<uint32_t>(
      std::count_if(sheet.frames.begin(), sheet.frames.end(), [](const auto& f) { return f.has_value(); }));
  // Requires 41 of 81 cells or 5 of 9. Passing it also guarantees that the search below finds a
  // frame, so first can be dereferenced.
  if (2 * read < n) return Err{GenerateFailure{GenerateFault::VideoFramesUnreadable, kFramesUnreadable}};

  const auto first = std::find_if(sheet.frames.begin(), sheet.frames.end(),
                                  [](const auto& f) { return f.has_value(); });
  const uint32_t cell_height = sprite_cell_height((*first)->width, (*first)->height);
  // A narrow first frame makes tall cells; a sheet beyond what a JPEG can
  // hold fails here rather than after its pixels were allocated.
  const uint64_t sheet_height = uint64_t{columns} * cell_height;
  // Only the height needs the check, as the width is at most 9 x 160 = 1,440. With nine rows the
  // tallest cell that passes is 7,276, giving 65,484.
  if (sheet_height > kJpegMaxDimension)
    return Err{"JPEG encode: a sprite sheet of " + std::to_string(columns * kSpriteCellWidth) +
               " x " + std::to_string(sheet_height) + " pixels exceeds the JPEG limit of " +
               std::to_string(kJpegMaxDimension) + " pixels"};
  image::Picture grid = image::blank_picture(columns * kSpriteCellWidth, columns * cell_height,
                                             image::Channels::Rgb, 8);
  for (uint32_t i = 0; i < n; ++i) {
    const std::optional<image::Picture>& frame = sheet.frames[i];
    // An absent or empty frame leaves its cell black; the other cells keep their places, so times
    // still match.
    if (!frame || frame->width == 0 || frame->height == 0) continue;
    const image::Picture cell = image::to_rgb8(
        image::resize_separable(*frame, kSpriteCellWidth, cell_height, image::Kernel::Triangle));
    blit_rgb(cell, grid, kSpriteCellWidth * (i % columns), cell_height * (i / columns));
  }
  sheet.jpeg = TRY(image::encode_jpeg(grid, kSpriteJpegQuality, image::ChromaSampling::Full));
  // The count includes black cells, so they get cues too. The step is rounded down (100,000 ms
  // over 81 cells gives 1,234), and the minimum of 1 keeps cues from being empty for very short
  // durations.
  sheet.meta = SpriteMeta{.columns = columns,
                          .rows = columns,
                          .cell_width = kSpriteCellWidth,
                          .cell_height = cell_height,
                          .count = n,
                          .step_ms = std::max<int64_t>(1, duration_ms / n)};
  return sheet;
}

std::string vtt_time(int64_t ms) {
  if (ms < 0) ms = 0;
  // Even the largest int64_t has only 13 hour digits, which makes 23 characters, so the text
  // always fits.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld.%03lld",
                static_cast<long long>(ms / 3'600'000), static_cast<long long>(ms / 60'000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return buffer;
}

std::string sprite_vtt_text(std::string_view sheet_name, int64_t duration_ms,
                            const SpriteMeta& meta) {
  std::string out = "WEBVTT\n\n";
  const uint32_t columns = std::max<uint32_t>(meta.columns, 1);
  for (uint32_t i = 0; i < meta.count; ++i) {
    const int64_t start = static_cast<int64_t>(i) * meta.step_ms;
    // The last cue takes up what the rounded step left over: with 100,000 ms and a step of 1,234
    // it runs from 98,720 to 100,000. For 5 ms over 9 cells it starts at 8, past the duration, and
    // ends at 9.
    const int64_t end =
        i + 1 == meta.count ? std::max(duration_ms, start + 1) : start + meta.step_ms;
    const uint64_t x = uint64_t{meta.cell_width} * (i % columns);
    const uint64_t y = uint64_t{meta.cell_height} * (i / columns);
    out += vtt_time(start);
    out += " --> ";
    out += vtt_time(end);
    out += '\n';
    out += sheet_name;
    out += "#xywh=" + std::to_string(x) + "," + std::to_string(y) + "," +
           std::to_string(meta.cell_width) + "," + std::to_string(meta.cell_height) + "\n\n";
  }
  return out;
}

}  // namespace corvale::assets
