// Thumbnails of the preview worker: a JPEG fitted into 384 x 384.
//
//   auto shot = TRY(image_thumbnail(path));          // a JPEG, PNG, WebP or GIF file
//   auto shot = TRY(video_thumbnail(path, capture)); // a frame at 10 % of a video
//
// Image thumbnails, in this order (the texts are the WorkerError's):
//   the file cannot be opened or read          Pipe
//   format by the first bytes, else the name's extension; none of the four,
//     a damaged header, a side over 16,384      Protocol, the decoder's text
//   a zero side or more than 33,554,432 pixels  Protocol "preview_image_too_large"
//   orientation or decode failure (192 MiB)     Protocol, the decoder's text
//   scaled by area averaging to fit_in_box of the upright size (the pixels
//   are scaled before they are turned, which gives the same picture with a
//   fraction of the memory), flattened on white, JPEG quality 78
//   more than 196,608 JPEG bytes                Protocol "thumbnail exceeds IPC budget"
// A video thumbnail is extract_video_frame at 0.1 fitted into 384 (its error
// unchanged); its size is read from the JPEG header (Protocol with the
// decoder's text), and it meets the same byte budget: a larger reply could
// not travel in one frame and would end the worker on every attempt.
#pragma once  // Map: docs/architecture.md#worker

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tools/run.h"
#include "worker/protocol/preview_messages.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

inline constexpr uint32_t kThumbnailEdge = 384;
inline constexpr uint64_t kThumbnailMaxPixels = 33'554'432;
inline constexpr size_t kThumbnailBudget = 196'608;  // 192 KiB, one thumbnail reply
inline constexpr int kThumbnailQuality = 78;
inline constexpr float kVideoThumbnailFraction = 0.1f;

inline constexpr std::string_view kImageTooLarge = "preview_image_too_large";
inline constexpr std::string_view kOverBudget = "thumbnail exceeds IPC budget";

// Protocol "thumbnail exceeds IPC budget" above kThumbnailBudget bytes.
Result<void, WorkerError> check_thumbnail_budget(size_t jpeg_bytes);

Result<preview_response::Thumbnail, WorkerError> image_thumbnail(const std::string& path);

Result<preview_response::Thumbnail, WorkerError> video_thumbnail(
    const std::string& path, const tools::RunTimes& capture = {});

}  // namespace corvale::worker
