// Media fixtures made at test time with the ffmpeg command line (Debian's
// ffmpeg on PATH), plus the JPEG header reader the frame tests check with.
//
//   ASSERT_TRUE(make_test_video(dir / "a.mp4", 100, 50, 1.0));
//   ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", dir / "a.wav"}));
//   auto size = jpeg_size(bytes);          // nullopt: not a JPEG
#pragma once

#include <turbojpeg.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/run.h"

namespace corvale::testing {

// Runs `ffmpeg -nostdin -v error -y <args>`; true when it exits 0.
inline bool run_ffmpeg(std::vector<std::string> args) {
  tools::RunSpec spec;
  spec.program = "ffmpeg";
  spec.args = {"-nostdin", "-v", "error", "-y"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.times.deadline = std::chrono::minutes(2);
  auto run = tools::run_to_end(spec);
  return run.ok() && run->status.success();
}

// A test-pattern video of `width` x `height` at 25 frames a second lasting
// `seconds`, encoded with `codec` (H.264 by default) in the container the
// extension names.
inline bool make_test_video(const std::string& path, int width, int height, double seconds,
                            std::vector<std::string> codec = {"-c:v", "libx264", "-pix_fmt",
                                                              "yuv420p"}) {
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "testsrc=size=" + std::to_string(width) + "x" +
                                       std::to_string(height) +
                                       ":rate=25:duration=" + std::to_string(seconds)};
  args.insert(args.end(), codec.begin(), codec.end());
  args.push_back(path);
  return run_ffmpeg(std::move(args));
}

struct JpegSize {
  int width = 0, height = 0;
  friend bool operator==(const JpegSize&, const JpegSize&) = default;
};

// The picture size a JPEG's header declares; nullopt when it is no JPEG.
inline std::optional<JpegSize> jpeg_size(const std::string& bytes) {
  tjhandle handle = tjInitDecompress();
  if (!handle) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  const int read = tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<unsigned long>(bytes.size()), &width, &height,
                                       &subsampling, &colorspace);
  tjDestroy(handle);
  if (read != 0) return std::nullopt;
  return JpegSize{width, height};
}

}  // namespace corvale::testing
