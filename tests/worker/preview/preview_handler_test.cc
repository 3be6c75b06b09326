// run_preview_request: the path blob, the stamps around the work, and the
// choice between image, video and waveform.
#include "worker/preview/preview_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview_images.h"
#include "scan/path_blob.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/native_tools.h"

namespace corvale::worker {
namespace {

using corvale::testing::TempDir;
using corvale::testing::write_file;

std::vector<uint8_t> blob(const std::string& path) {
  const std::string b = scan::encode_path_blob(path);
  return {b.begin(), b.end()};
}

std::string failure_text(const Result<PreviewResponse, WorkerError>& r) {
  return r.ok() ? "<ok>" : to_string(r.error());
}

TEST(PreviewHandler, PathAndStampFailuresAreProtocolErrors) {
  TempDir dir;
  auto odd = run_preview_request(preview_request::Thumbnail{{0x41, 0x00, 0x42}});
  EXPECT_EQ(failure_text(odd),
            "worker protocol: invalid scan configuration: invalid UTF-16 path BLOB");
  const std::string missing = dir / "missing.png";
  auto gone = run_preview_request(preview_request::Waveform{blob(missing)});
  EXPECT_TRUE(failure_text(gone).starts_with("worker protocol: filesystem error at " + missing))
      << failure_text(gone);
  auto folder = run_preview_request(preview_request::Thumbnail{blob(dir.path())});
  EXPECT_EQ(failure_text(folder),
            "worker protocol: not a regular file, or a symbolic link: " + dir.path());
}

TEST(PreviewHandler, AFileReplacedDuringTheWorkGivesTheCheckInsteadOfAResult) {
  TempDir dir;
  const std::string path = dir / "track.wav";
  write_file(path, std::string(4000, 'x'));  // the direct path gives up on it
  PreviewOptions options;
  options.fallback = [&](const std::string&) -> Result<Waveform, WorkerError> {
    write_file(path, std::string(5000, 'y'));
    return Waveform{{0.5f}, 10};
  };
  auto replaced = run_preview_request(preview_request::Waveform{blob(path)}, options);
  EXPECT_EQ(failure_text(replaced),
            "worker protocol: file changed while fingerprinting or waiting for commit: " + path);
  // Unchanged, the same request gives the fallback's waveform.
  options.fallback = [](const std::string&) -> Result<Waveform, WorkerError> {
    return Waveform{{0.5f}, 10};
  };
  auto kept = run_preview_request(preview_request::Waveform{blob(path)}, options);
  ASSERT_TRUE(kept.ok()) << failure_text(kept);
  EXPECT_EQ(std::get<Waveform>(*kept), (Waveform{{0.5f}, 10}));
}

TEST(PreviewHandler, VideosGoToTheFrameToolsAndImagesToTheDecoders) {
  TempDir dir, native;
  corvale::testing::ScopedEnv native_env{tools::kNativeDirVariable, native.path()};
  write_file(dir / "clip.webm", "not looked at by the handler");
  auto video = run_preview_request(preview_request::Thumbnail{blob(dir / "clip.webm")});
  // No helper, no ffprobe: the frame tools' own error, unchanged.
  EXPECT_EQ(failure_text(video), "worker protocol: video_tool_missing");

  ASSERT_TRUE(testing::make_image(dir / "cover.png", 200, 100));
  auto image = run_preview_request(preview_request::Thumbnail{blob(dir / "cover.png")});
  ASSERT_TRUE(image.ok()) << failure_text(image);
  const auto& shot = std::get<preview_response::Thumbnail>(*image);
  EXPECT_EQ(shot.width, 384u);
  EXPECT_EQ(shot.height, 192u);
}

}  // namespace
}  // namespace corvale::worker
