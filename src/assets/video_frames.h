// Frames of a video for the sprite sheet and the video hash, read through
// the native tools (worker/video/video_tools.h), with the seams tests
// replace.
//
//   VideoFrameTools tools = native_frame_tools();
//   std::vector<std::optional<image::Picture>> frames = read_phash_frames(path, tools);
//   std::optional<uint64_t> hash = video_phash_from_frames(frames);
//
// A frame is the JPEG a tool returned, decoded (image::decode_image, the
// EXIF orientation applied); a failed extraction or decoding is an absent
// frame. The tools fit frames into the edge they are asked for, so a frame
// with a longer side is refused by the decoder's limits: tool output is not
// trusted to stay small.
#pragma once  // Map: docs/architecture.md#assets

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "image/picture.h"

namespace corvale::assets {

// The longest side of every frame asked for.
inline constexpr uint32_t kFrameEdge = 160;

struct VideoFrameTools {
  // JPEG bytes of one frame at `fraction` of the length fitted into `edge`,
  // or a failure text.
  using FrameCall =
      std::function<Result<std::string, std::string>(const std::string& path, float fraction,
                                                     uint32_t edge)>;
  FrameCall helper_frame;   // the video helper alone (worker::video_helper_frame)
  FrameCall extract_frame;  // the helper, else ffmpeg (worker::extract_video_frame)
  std::shared_ptr<const Clock> clock;  // measures the sprite sheet's frame budget
};

// The native tools and the system clock.
VideoFrameTools native_frame_tools();

// The decoded frame of JPEG bytes with no side beyond `edge`, or none.
std::optional<image::Picture> decode_frame(const std::string& jpeg, uint32_t edge = kFrameEdge);

// One frame at each of the 25 video hash positions (as floats), in order,
// through `extract_frame`.
std::vector<std::optional<image::Picture>> read_phash_frames(const std::string& path,
                                                             const VideoFrameTools& tools);

}  // namespace corvale::assets
