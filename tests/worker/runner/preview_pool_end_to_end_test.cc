// The preview pool with real preview workers: the worker runner's driver
// (the real preview loop with its test previews) and the program itself on
// generated files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/path_blob.h"
#include "support/await_task.h"
#include "support/media_clips.h"
#include "support/temp_dir.h"
#include "worker/preview_supervisor/preview_request.h"
#include "worker/protocol/pipe_end.h"

namespace corvale::worker {
namespace {

namespace pr = preview_response;
using PreviewResult = Result<PreviewResponse, PreviewFailure>;

// Sends preview requests through a pool that starts real worker processes, once with the driver
// executable and once with the program. Each test makes its own pool, blocks on one request at a
// time and unpacks the answer from a response variant. File paths travel as encoded path blobs,
// not as plain strings.
std::vector<uint8_t> blob(const std::string& path) {
  const std::string b = scan::encode_path_blob(path);
  return {b.begin(), b.end()};
}

// Turns the asynchronous request into a blocking call, so a test can look at the pool between two
// requests.
PreviewResult ask(const std::shared_ptr<PreviewPool>& pool, PreviewRequest request) {
  return testing::await_on_runtime(request_preview(pool, std::move(request)));
}

std::shared_ptr<PreviewPool> pool_for(std::string executable) {
  // By default, writing to a pipe whose reader has exited raises SIGPIPE, which would kill the
  // whole test process. Once ignored, the write fails with an error instead.
  ignore_broken_pipe_signal();
  PreviewPoolOptions options;
  options.executable = std::move(executable);
  // The callback is dropped, not delayed, so no timer can replace a worker between two pid checks.
  options.schedule = [](std::chrono::nanoseconds, std::function<void()>) {};  // no idle stop
  return new_preview_pool(std::move(options));
}

std::optional<pid_t> first_worker(PreviewPool& pool) {
  // Only tries the lock on slot 0. An empty result therefore means a busy slot or a slot without a
  // worker.
  auto lock = try_lock_slot(pool.slots[0]);
  if (!lock || !lock->worker()) return std::nullopt;
  return lock->worker()->child.pid();
}

TEST(PreviewPoolEndToEnd, PreviewLoopAnswersThroughThePool) {
  auto pool = pool_for(WORKER_DRIVER_PATH);
  auto thumbnail = ask(pool, preview_request::Thumbnail{blob("/m/a.png")});
  ASSERT_TRUE(thumbnail.ok()) << to_string(thumbnail.error());
  EXPECT_EQ(std::get<pr::Thumbnail>(*thumbnail), (pr::Thumbnail{{0xFF, 0xD8, 0xFF, 0xD9}, 4, 3}));
  const auto pid = first_worker(*pool);
  // Without this check, two empty results would compare equal further down and prove nothing about
  // the worker.
  ASSERT_TRUE(pid.has_value());
  // The loop's Failed reply passes unchanged and the worker stays.
  auto missing = ask(pool, preview_request::Thumbnail{blob("/m/missing.png")});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), (PreviewFailure{PreviewFailure::Kind::Refused,
                                             "worker pipe: No such file or directory"}));
  // The same pid shows that the refusal did not cost a worker restart.
  EXPECT_EQ(first_worker(*pool), pid);
}

TEST(PreviewPoolEndToEnd, ProgramAnswersAThumbnailAndAWaveformOfGeneratedFiles) {
  testing::TempDir dir;
  const std::string image = dir / "cover.png";
  const std::string track = dir / "track.wav";
  // A 200x100 source gives the 2:1 shape checked below, and two seconds of sound give the 2000 ms.
  ASSERT_TRUE(testing::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=200x100", "-frames:v", "1", image}));
  ASSERT_TRUE(testing::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", track}));
  auto pool = pool_for(CORVALE_EXE);
  auto thumbnail = ask(pool, preview_request::Thumbnail{blob(image)});
  if (!thumbnail.ok() &&
      thumbnail.error().text.find("not available in this build") != std::string::npos)
    GTEST_SKIP() << "this build's preview worker makes no previews: " << thumbnail.error().text;
  ASSERT_TRUE(thumbnail.ok()) << to_string(thumbnail.error());
  const auto& jpeg = std::get<pr::Thumbnail>(*thumbnail);
  // The size is read from the JPEG bytes, so the reported width and height are checked against the
  // picture itself.
  const auto size = testing::jpeg_size(std::string(jpeg.jpeg.begin(), jpeg.jpeg.end()));
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, static_cast<int>(jpeg.width));
  EXPECT_EQ(size->height, static_cast<int>(jpeg.height));
  // Only the ratio is fixed: 200x100 would pass, a picture cropped to 100x100 would not.
  EXPECT_EQ(jpeg.width, 2 * jpeg.height);

  auto waveform = ask(pool, preview_request::Waveform{blob(track)});
  ASSERT_TRUE(waveform.ok()) << to_string(waveform.error());
  const auto& peaks = std::get<pr::Waveform>(*waveform);
  EXPECT_FALSE(peaks.peaks.empty());
  // Allows 1950 to 2050 ms, as the length need not be exact to the millisecond.
  EXPECT_NEAR(static_cast<double>(peaks.duration_ms), 2000.0, 50.0);
}

}  // namespace
}  // namespace corvale::worker
