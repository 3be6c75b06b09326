// The settings of the two worker supervisors and the checks their
// constructors make.
//
// VisionSupervisorConfig (image tagging) and MediaSupervisorLimits (OCR and
// speech recognition) fix every duration and count a supervisor uses; the
// application's values are given by application_vision_config and
// application_media_limits. Durations are nanosecond counts; one is turned
// into whole milliseconds by dropping the remainder.
//
// Timing rules (a failure of any is the Protocol kind of WorkerError):
//   vision ("invalid supervisor timing/retry configuration"): the lease is
//     at least 30 ms; the heartbeat is not zero and strictly below half the
//     lease (the half drops an odd nanosecond: half of 1.000000001 s is
//     exactly 0.5 s); task and start-up deadlines are not zero;
//     max_attempts is 1..10; the retry delay is not negative (zero passes).
//   media ("invalid media supervisor limits"): the same lease and heartbeat
//     rules, a request deadline that is not zero, max_attempts 1..10; the
//     run limit is not checked.
// A negative duration never passes.
#pragma once  // Map: docs/architecture.md#worker

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/tagger_config.h"
#include "worker/protocol/media_worker_config.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

using SupervisorDuration = std::chrono::nanoseconds;

struct VisionSupervisorConfig {
  std::string worker_exe;  // the program started as the worker
  records::TaggerConfig model;
  SupervisorDuration lease{};
  SupervisorDuration heartbeat{};         // also the time allowed to write one request
  SupervisorDuration task_deadline{};     // from the end of the request to the reply
  SupervisorDuration startup_deadline{};  // Ping/Pong and Configure/Configured
  SupervisorDuration retry_delay{};
  uint64_t max_attempts = 0;
  bool test_worker = false;  // start the worker with "--test-worker"
};

struct MediaSupervisorLimits {
  std::string worker_exe;
  MediaWorkerConfig config;
  SupervisorDuration lease{};
  SupervisorDuration heartbeat{};         // while a request is in flight and between chunks
  SupervisorDuration request_deadline{};  // each request and its reply
  // A running audio job is given back after its current chunk once it has
  // run this long; none: never.
  std::optional<SupervisorDuration> run_limit;
  uint64_t max_attempts = 0;
  bool test_worker = false;
};

inline constexpr std::string_view kInvalidVisionTiming =
    "invalid supervisor timing/retry configuration";
inline constexpr std::string_view kInvalidMediaLimits = "invalid media supervisor limits";

// Lease 30 s, heartbeat 5 s, task and start-up deadlines 120 s, retry delay
// 250 ms, 3 attempts, no test worker.
VisionSupervisorConfig application_vision_config(std::string worker_exe,
                                                 records::TaggerConfig model);
// Lease 60 s, heartbeat 10 s, request deadline 180 s, a run limit of 60 s on
// a small-memory machine and none otherwise, 3 attempts, no test worker.
MediaSupervisorLimits application_media_limits(std::string worker_exe, MediaWorkerConfig config,
                                               bool small_memory);

// Whole milliseconds of `d` (the remainder dropped).
int64_t whole_ms(SupervisorDuration d);

Result<void, WorkerError> check_vision_timing(const VisionSupervisorConfig& config);
Result<void, WorkerError> check_media_limits(const MediaSupervisorLimits& limits);

}  // namespace corvale::worker
