// A catalogue, a vision supervisor started on the scripted stand-in worker,
// and image files with queued tagging jobs, for the vision pass tests. The
// catalogue's wall clock is the real one (heartbeats move the lease on);
// its monotonic clock stands still (write budgets never cut a test short),
// while the supervisor's own clock, which the attempts' deadlines and
// heartbeats read, is the system clock.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>

#include "jobs/lease/claim.h"
#include "jobs/lease/job_catalogue.h"
#include "scan/path_blob.h"
#include "support/await_task.h"
#include "support/files.h"
#include "worker/fake_worker/fake_worker_script.h"
#include "worker/media_supervisor/media_fixture.h"
#include "worker/protocol/request_test_support.h"
#include "worker/supervisor/supervisors.h"
#include "services/vision/vision_stage.h"
#include "worker/supervisor/vision_pass.h"

namespace corvale::worker::testing {

// The stamp the fixture's file rows carry (JobCatalogue::add_file).
inline constexpr int64_t kRowSize = 123;
inline constexpr int64_t kRowMtimeNs = 456;

class VisionFixture : public jobs::testing::JobCatalogue {
 protected:
  static void SetUpTestSuite() { ignore_broken_pipe_signal(); }

  void SetUp() override {
    storage::StorageConfig config;
    config.clock = std::make_shared<RealWallClock>();
    config.slow_read_threshold = std::chrono::milliseconds(0);
    storage_.emplace(MUST(storage::open_storage(dir_ / "catalog.sqlite", config)));
    root_ = add_root(dir_ / "library");
    ::mkdir((dir_ / "library").c_str(), 0700);
    VisionSupervisorConfig settings =
        application_vision_config(corvale::testing::fake_worker_path(), model_config());
    settings.heartbeat = std::chrono::milliseconds(100);
    supervisor_.emplace(MUST(new_vision_supervisor(storage(), settings)));
    supervisor_->clock = system_clock();
    supervisor_->pause_poll = std::chrono::milliseconds(20);
    supervisor_->shutdown_grace = std::chrono::milliseconds(300);
    supervisor_->playback_active = [playing = playing_] { return playing->load(); };
    set_setting("vision.auto_tag", "true");
  }

  int64_t wall_ms() const { return system_clock()->now_ms(); }

  const std::string& digest() const { return supervisor_->config_digest; }

  // The Configured reply of a worker whose engine is `engine`, for `digest`.
  std::string configured(const std::string& engine = "onnx", std::string for_digest = "") {
    if (for_digest.empty()) for_digest = digest();
    return "send {\"Configured\":{\"processor\":{\"id\":\"wd14:test\",\"engine\":\"" + engine +
           "\",\"model_name\":\"wd\",\"model_revision\":\"v3\",\"artifact_sha256\":null,"
           "\"license_spdx\":\"Apache-2.0\",\"config_digest\":\"" +
           for_digest +
           "\",\"provider\":\"cpu\",\"precision\":\"fp32\",\"manifest_json\":\"{}\"}}}";
  }

  // The steps of a worker start that succeeds.
  std::vector<std::string> handshake() {
    return {"expect Ping", "send \"Pong\"", "expect Configure", configured()};
  }

  // A queued tagging job of a new image file named `name`, whose file on
  // disk has the catalogued size and time unless `on_disk` is false.
  int64_t add_tagging_job(const std::string& name = "", bool on_disk = true,
                          const jobs::testing::JobSpec& spec = {}) {
    const int64_t media = add_media(jobs::testing::MediaSpec{.kind = "image"});
    const std::string rel = name.empty() ? "m" + std::to_string(media) + ".png" : name;
    const int64_t file = add_file(media, 1, "present", scan::encode_path_blob(rel));
    if (on_disk) {
      const std::string path = dir_ / ("library/" + rel);
      corvale::testing::write_file(path, std::string(kRowSize, 'x'));
      const timespec times[2] = {{0, kRowMtimeNs}, {0, kRowMtimeNs}};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    jobs::testing::JobSpec job = spec;
    job.stage = "vision.wd14";
    job.digest = digest();
    return add_job(file, job);
  }

  Result<jobs::StageOutcome, WorkerError> pass() {
    return corvale::testing::await_on_runtime(services::run_vision_pass(*supervisor_));
  }

  // The outcome's description, or the error's text.
  std::string pass_text() {
    auto outcome = pass();
    return outcome.ok() ? jobs::describe(*outcome) : "error: " + to_string(outcome.error());
  }

  std::shared_ptr<std::atomic<bool>> playing_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<VisionSupervisor> supervisor_;
};

}  // namespace corvale::worker::testing
