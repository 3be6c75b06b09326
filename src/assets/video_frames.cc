/*
 * Connects the worker's video tools to code that wants decoded pictures, turning each failure into
 * an absent frame. native_frame_tools supplies the calls, and read_phash_frames runs extract_frame
 * and decode_frame for each hash position.
 */
#include "assets/video_frames.h"

#include "assets/phash.h"
#include "image/decode_image.h"
#include "worker/video/video_tools.h"

namespace corvale::assets {
namespace {

template <class F>
VideoFrameTools::FrameCall worker_call(F f) {
  // Holds its own copy of f, so the returned call can outlive worker_call. Typed worker errors
  // become plain text here.
  return [f](const std::string& path, float fraction,
             uint32_t edge) -> Result<std::string, std::string> {
    auto bytes = f(path, fraction, edge, tools::RunTimes{});
    if (!bytes.ok()) return Err{worker::to_string(bytes.error())};
    return std::move(bytes).value();
  };
}

}  // namespace

VideoFrameTools native_frame_tools() {
  VideoFrameTools tools;
  tools.helper_frame = worker_call(worker::video_helper_frame);
  tools.extract_frame = worker_call(worker::extract_video_frame);
  tools.clock = system_clock();
  return tools;
}

std::optional<image::Picture> decode_frame(const std::string& jpeg, uint32_t edge) {
  image::ImageLimits limits;
  limits.max_width = edge;
  limits.max_height = edge;
  auto decoded = image::decode_image(image::ImageSource::memory(jpeg), limits);
  if (!decoded.ok()) return std::nullopt;
  return std::move(decoded->picture);
}

std::vector<std::optional<image::Picture>> read_phash_frames(const std::string& path,
                                                             const VideoFrameTools& tools) {
  std::vector<std::optional<image::Picture>> frames;
  for (double position : video_phash_positions()) {
    auto jpeg = tools.extract_frame(path, static_cast<float>(position), kFrameEdge);
    // A failure still adds an entry, so entry k belongs to position k.
    frames.push_back(jpeg.ok() ? decode_frame(*jpeg) : std::nullopt);
  }
  return frames;
}

}  // namespace corvale::assets
