// Sprite sheets: a video's storyboard as one JPEG grid of small frames at
// even steps, and the WebVTT text that maps each time span to its cell.
//
//   std::atomic<bool> stop{false};
//   SpriteSheet sheet = TRY(make_sprite_sheet(path, duration_ms, stop));
//   std::string vtt = sprite_vtt_text("sprite-7-2-v1.jpg", duration_ms, sheet.meta);
//
// make_sprite_sheet:
//   1. the grid: 9 x 9 when the video helper alone gives a frame at 0.5
//      (edge 160), else 3 x 3; that frame is dropped. n = columns x rows.
//   2. for cell i = 0 .. n - 1: the stop flag set fails at once with
//      "generate_timeout"; more than 120 s on the tools' monotonic clock
//      since the first cell leaves this cell and every later one absent;
//      else the frame at (i + 0.5) / n (single precision) through
//      extract_frame at edge 160, decoded; any failure leaves it absent.
//   3. fewer than half the cells holding a frame (2 x count < n) fails with
//      "video_frames_unreadable".
//   4. cell height from the first frame (w x h): p = h x 160 / w (w of 0
//      counts as 1); 2 when p < 3, else p rounded down to even.
//   5. a black 8-bit RGB sheet of columns x 160 by rows x cell height; each
//      frame stretched to 160 x cell height with the triangle filter and
//      copied to its cell in reading order.
//   6. a baseline JPEG at quality 72 without chroma subsampling (its
//      failure is the encoder's text, "JPEG encode: ..."; a sheet taller
//      than JPEG's 65,500 pixels fails so before it is drawn);
//      step_ms = max(1, duration / n).
//
// sprite_vtt_text: "WEBVTT\n\n", then for every cell i a cue without an
// identifier: "<start> --> <end>\n<name>#xywh=<x>,<y>,<w>,<h>\n\n" with start
// i x step_ms, end start + step_ms (for the last cell the larger of the
// duration and start + 1), times as HH:MM:SS.mmm (hours may have more
// digits; a negative time is 00:00:00.000).
//
// Both block only on the tools; no state survives a call.
#pragma once  // Map: docs/architecture.md#assets

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/generate_failure.h"
#include "assets/video_frames.h"
#include "base/result.h"
#include "image/picture.h"

namespace corvale::assets {

inline constexpr std::chrono::seconds kSpriteFrameBudget{120};
inline constexpr uint32_t kSpriteCellWidth = 160;
inline constexpr int kSpriteJpegQuality = 72;
inline constexpr const char* kGenerateTimeout = "generate_timeout";
inline constexpr const char* kFramesUnreadable = "video_frames_unreadable";

struct SpriteMeta {
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint32_t cell_width = kSpriteCellWidth;
  uint32_t cell_height = 0;
  uint32_t count = 0;
  int64_t step_ms = 1;
  friend bool operator==(const SpriteMeta&, const SpriteMeta&) = default;
};

// {"columns":..,"rows":..,"cell_width":..,"cell_height":..,"count":..,"step_ms":..}
std::string sprite_meta_json(const SpriteMeta& meta);

struct SpriteSheet {
  std::string jpeg;
  // By cell index, `count` entries; absent where no frame was read.
  std::vector<std::optional<image::Picture>> frames;
  SpriteMeta meta;
};

Result<SpriteSheet, GenerateFailure> make_sprite_sheet(
    const std::string& path, int64_t duration_ms, const std::atomic<bool>& stop,
    const VideoFrameTools& tools = native_frame_tools());

// The cell height a first frame of `width` x `height` gives.
uint32_t sprite_cell_height(uint32_t width, uint32_t height);

// HH:MM:SS.mmm of `ms`.
std::string vtt_time(int64_t ms);

std::string sprite_vtt_text(std::string_view sheet_name, int64_t duration_ms,
                            const SpriteMeta& meta);

}  // namespace corvale::assets
