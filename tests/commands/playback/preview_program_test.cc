// Thumbnails and waveforms made by the program's own preview workers
// (`corvale --preview-worker`) on generated files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/playback/prepare_thumbnail.h"
#include "commands/playback/waveform.h"
#include "commands/playback/waveform_file.h"
#include "preview_fixture.h"
#include "support/media_clips.h"

namespace corvale::commands::playback {
namespace {

namespace fs = std::filesystem;

bool previews_unavailable(const std::string& error) {
  return error.find("not available in this build") != std::string::npos;
}

TEST(PreviewProgram, MakesAThumbnailAndAWaveformOfGeneratedFiles) {
  test::PreviewFixture x;
  worker::PreviewPoolOptions options;
  options.executable = CORVALE_EXE;
  options.schedule = [](std::chrono::nanoseconds, std::function<void()>) {};
  x.f.state.preview_pool = worker::new_preview_pool(std::move(options));
  const int64_t image = x.item(1, "image", "cover.png");
  const int64_t track = x.item(2, "audio", "track.wav");
  ASSERT_TRUE(corvale::testing::run_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc=size=200x100", "-frames:v", "1", x.path("cover.png")}));
  ASSERT_TRUE(corvale::testing::run_ffmpeg(
      {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", x.path("track.wav")}));
  x.restamp(image, "cover.png", false);
  x.restamp(track, "track.wav", false);

  auto thumbnail =
      commands::testing::await_value(prepare_thumbnail(x.f.state.storage, x.f.state, x.registry, 1));
  if (!thumbnail.ok() && previews_unavailable(to_string(thumbnail.error())))
    GTEST_SKIP() << "this build's preview worker makes no previews: "
                 << to_string(thumbnail.error());
  ASSERT_TRUE(thumbnail.ok()) << to_string(thumbnail.error());
  ASSERT_TRUE(thumbnail->has_value());
  const fs::path jpeg = x.served_path((*thumbnail)->token);
  const auto size = corvale::testing::jpeg_size(corvale::testing::read_file(jpeg.string()));
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 2 * size->height);

  auto waveform = commands::testing::await_value(get_waveform(x.f.state.storage, x.f.state, 2));
  ASSERT_TRUE(waveform.ok()) << to_string(waveform.error());
  EXPECT_FALSE(waveform->peaks.empty());
  EXPECT_NEAR(static_cast<double>(waveform->duration_ms), 2000.0, 50.0);
  EXPECT_EQ(read_waveform_file(x.cache / waveform_cache_name(track, 1)), *waveform);
}

}  // namespace
}  // namespace corvale::commands::playback
