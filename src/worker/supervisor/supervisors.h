// The two worker supervisors as their constructors leave them: the vision
// supervisor (image tagging) and the media supervisor (OCR and speech
// recognition). A supervisor owns at most one worker process at a time and
// is used by one pass at a time; the passes and the media worker client
// fill and empty its slots.
//
// new_vision_supervisor(storage, config), in order:
//   1. records::check_model_manifest of the model: its failure is the
//      Inference kind, the InferenceError unchanged;
//   2. check_vision_timing ("invalid supervisor timing/retry configuration");
//   3. a Dummy model: Inference "test inference is disabled";
//   4. records::vision_config_digest: a writer failure is the Json kind;
//   5. the owner identity "vision:<pid>:<ms>:<n>", then the record.
// new_media_supervisor(storage, limits), in order:
//   1. check_media_limits ("invalid media supervisor limits");
//   2. a test fixture configuration (OCR Dummy, or speech recognition with
//      the Dummy recogniser): Protocol "explicit debug worker required for
//      fixtures";
//   3. media_config_identity, its failure unchanged;
//   4. the progress channel and the owner identity "media:<pid>:<ms>:<n>",
//      then the record.
// Neither starts a process or touches the catalogue; a failed construction
// leaves nothing behind (not even a sequence number). The wall clock of the
// identity is the catalogue's clock, and so is the supervisor's `clock`.
#pragma once  // Map: docs/architecture.md#worker

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/broadcast_channel.h"
#include "base/clock.h"
#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "jobs/media_queue/audio_windows.h"
#include "records/processor_info.h"
#include "storage/storage.h"
#include "worker/protocol/worker_error.h"
#include "worker/supervisor/supervisor_settings.h"
#include "worker/supervisor/worker_child.h"

namespace corvale::worker {

inline constexpr std::string_view kFixtureNeedsDebugWorker =
    "explicit debug worker required for fixtures";
inline constexpr size_t kProgressChannelCapacity = 32;

// A running image-tagging worker and the identity of its last accepted
// Configured reply.
struct VisionWorker {
  WorkerChild child;
  std::optional<records::ProcessorInfo> processor;
};

struct VisionSupervisor {
  std::optional<VisionWorker> worker{};
  VisionSupervisorConfig config{};
  std::string config_digest{};  // vision_config_digest of config.model
  std::string owner{};          // the lease owner of every job it holds
  std::optional<jobs::JobLease> held_job{};
  storage::Storage storage;
  uint64_t spawn_count = 0;
  bool crash_hook = false;  // test hook: the next task sends CrashForTest
  // Whether playback holds the machine (resources_budget::foreground_active),
  // asked every `pause_poll` while an attempt starts its worker or waits.
  std::function<bool()> playback_active{};
  SupervisorDuration pause_poll = std::chrono::milliseconds(250);
  // How long a worker asked to shut down may take before it is killed.
  SupervisorDuration shutdown_grace = std::chrono::seconds(2);
  // The monotonic time every deadline and heartbeat of its attempts reads:
  // the catalogue's clock.
  std::shared_ptr<const Clock> clock{};
};

// One notice per committed audio chunk and per completed media job.
struct MediaProgressNotice {
  int64_t job_id = 0;
  uint64_t count = 0;
  bool finished = false;
  friend bool operator==(const MediaProgressNotice&, const MediaProgressNotice&) = default;
};
using MediaProgressChannel = BroadcastChannel<MediaProgressNotice>;

struct MediaSupervisor {
  std::optional<WorkerChild> worker{};
  MediaSupervisorLimits limits{};
  std::string config_digest{};  // media_config_identity of limits.config
  std::string owner{};
  // The identity of the last accepted Ready: present exactly while a
  // configured worker is held.
  std::optional<records::ProcessorInfo> processor{};
  storage::Storage storage;
  std::shared_ptr<MediaProgressChannel> progress{};  // 32 notices
  std::optional<jobs::JobLease> held_job{};
  // Where the audio stage's enqueue stands between passes (unused by OCR).
  jobs::AudioQueueWindows audio_windows{};
  uint64_t spawn_count = 0;
  bool crash_hook = false;            // test hook: the next task sends CrashForTest
  bool started_below_normal = false;  // the running worker runs at niceness 10
  bool restart_requested = false;     // the next task replaces the worker
  // The monotonic time every deadline and heartbeat of its requests reads:
  // the catalogue's clock.
  std::shared_ptr<const Clock> clock{};
};

Result<VisionSupervisor, WorkerError> new_vision_supervisor(storage::Storage storage,
                                                            VisionSupervisorConfig config);
Result<MediaSupervisor, WorkerError> new_media_supervisor(storage::Storage storage,
                                                          MediaSupervisorLimits limits);

// True for the configurations only a debug worker serves.
bool is_fixture_config(const MediaWorkerConfig& config);

}  // namespace corvale::worker
