// A catalogue, a media supervisor and one held job for the media client
// tests. The catalogue's wall clock is the real one (heartbeats must move
// the lease on) while its monotonic clock stands still (write budgets never
// cut a test short on a loaded machine); the supervisor's own clock, which
// its heartbeats and request deadline read, is the system clock. Every read
// lease is logged, so a test can tell whether a check read the catalogue at
// all.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "base/clock.h"
#include "jobs/lease/job_catalogue.h"
#include "runtime/runtime.h"
#include "scan/path_blob.h"
#include "support/files.h"
#include "worker/fake_worker/fake_worker_script.h"
#include "worker/protocol/pipe_end.h"
#include "worker/protocol/request_test_support.h"
#include "worker/supervisor/supervisors.h"

namespace corvale::worker::testing {

// Real wall time; monotonic time stands still until tick_monotonic(), then
// moves 1 ms at each read (a write a trigger keeps busy runs past its
// budget while small ones fit).
class RealWallClock final : public Clock {
 public:
  int64_t now_ms() const override { return system_clock()->now_ms(); }
  Monotonic monotonic() const override {
    const int64_t ms = ticking_.load() ? ms_.fetch_add(1) + 1 : ms_.load();
    return Monotonic(std::chrono::milliseconds(ms));
  }
  void tick_monotonic() { ticking_ = true; }

 private:
  mutable std::atomic<int64_t> ms_{0};
  std::atomic<bool> ticking_{false};
};

class MediaFixture : public jobs::testing::JobCatalogue {
 protected:
  static void SetUpTestSuite() { ignore_broken_pipe_signal(); }

  void SetUp() override {
    storage::StorageConfig config;
    config.clock = wall_clock_;
    config.slow_read_threshold = std::chrono::milliseconds(0);
    storage_.emplace(MUST(storage::open_storage(dir_ / "catalog.sqlite", config)));
    root_ = add_root(dir_ / "library");
    supervisor_.emplace(MUST(new_media_supervisor(
        storage(),
        application_media_limits("/unused", records::OcrConfig{ocr_model_config()}, false))));
    supervisor_->clock = system_clock();
    supervisor_->limits.heartbeat = std::chrono::milliseconds(50);
    supervisor_->limits.request_deadline = std::chrono::seconds(20);
  }

  int64_t wall_ms() const { return system_clock()->now_ms(); }

  // A running audio job of a new media item, held by the supervisor.
  jobs::JobLease hold_audio_job(const jobs::testing::MediaSpec& media = {}) {
    const int64_t until = wall_ms() + 60'000;
    const int64_t file = add_file(add_media(media));
    jobs::JobLease lease;
    lease.job_id = add_job(file, {.stage = "audio",
                                  .state = "running",
                                  .owner = supervisor_->owner,
                                  .lease_until_ms = until,
                                  .fencing_token = 3});
    lease.file_id = file;
    lease.input_revision = 1;
    lease.stage = "audio";
    lease.config_digest = jobs::testing::kDigest;
    lease.lease_owner = supervisor_->owner;
    lease.lease_until_ms = until;
    lease.fencing_token = 3;
    return lease;
  }

  void start_worker() {
    WorkerSpawn spawn;
    spawn.exe = corvale::testing::fake_worker_path();
    spawn.args = {"--worker", "--media-worker"};
    supervisor_->worker.emplace(MUST(WorkerChild::start(runtime::task_executor(), spawn)));
  }

  std::string reads_log() { return corvale::testing::read_file(storage().path() + ".reads.log"); }

  std::shared_ptr<RealWallClock> wall_clock_ = std::make_shared<RealWallClock>();
  std::optional<MediaSupervisor> supervisor_;
};

}  // namespace corvale::worker::testing
