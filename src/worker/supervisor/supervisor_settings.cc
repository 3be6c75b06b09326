/*
 * Supplies the application's fixed settings for both supervisors and checks any settings before a
 * supervisor is built. The two checks share the lease, heartbeat and attempt rules and add their
 * own deadlines. A check combines its rules into one flag, so the caller learns that the settings
 * are invalid but not which rule failed.
 */
#include "worker/supervisor/supervisor_settings.h"

#include <utility>

namespace corvale::worker {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The lease and heartbeat rules both supervisors share.
bool lease_and_heartbeat_ok(SupervisorDuration lease, SupervisorDuration heartbeat) {
  // The smallest lease, 30 ms, has a half of 15 ms: a heartbeat of 14 ms passes and one of 15 ms
  // does not. The strict bound leaves time for a second beat within the lease.
  if (lease < milliseconds(30)) return false;
  // Half of s seconds and n nanoseconds is s/2 seconds and n/2 nanoseconds
  // (plus half a second for an odd s): exactly the truncated half of the
  // nanosecond count.
  const SupervisorDuration half(lease.count() / 2);
  return heartbeat > SupervisorDuration::zero() && heartbeat < half;
}

bool attempts_ok(uint64_t max_attempts) { return max_attempts >= 1 && max_attempts <= 10; }

}  // namespace

// duration_cast truncates toward zero, so 1.9 ms gives 1 and 0.9 ms gives 0. A lease that passed
// the checks gives at least 30.
int64_t whole_ms(SupervisorDuration d) {
  return std::chrono::duration_cast<milliseconds>(d).count();
}

// These values meet check_vision_timing: the 5 s heartbeat is below 15 s, half the lease.
VisionSupervisorConfig application_vision_config(std::string worker_exe,
                                                 records::TaggerConfig model) {
  return VisionSupervisorConfig{.worker_exe = std::move(worker_exe),
                                .model = std::move(model),
                                .lease = seconds(30),
                                .heartbeat = seconds(5),
                                .task_deadline = seconds(120),
                                .startup_deadline = seconds(120),
                                .retry_delay = milliseconds(250),
                                .max_attempts = 3,
                                .test_worker = false};
}

// The 10 s heartbeat is below 30 s, half the lease, so check_media_limits accepts these values
// whichever way `small_memory` is set.
MediaSupervisorLimits application_media_limits(std::string worker_exe, MediaWorkerConfig config,
                                               bool small_memory) {
  return MediaSupervisorLimits{
      .worker_exe = std::move(worker_exe),
      .config = std::move(config),
      .lease = seconds(60),
      .heartbeat = seconds(10),
      .request_deadline = seconds(180),
      .run_limit = small_memory ? std::optional<SupervisorDuration>(seconds(60)) : std::nullopt,
      .max_attempts = 3,
      .test_worker = false};
}

Result<void, WorkerError> check_vision_timing(const VisionSupervisorConfig& c) {
  // The retry delay alone may be zero; the heartbeat and both deadlines must be positive.
  const bool ok = lease_and_heartbeat_ok(c.lease, c.heartbeat) &&
                  c.task_deadline > SupervisorDuration::zero() &&
                  c.startup_deadline > SupervisorDuration::zero() && attempts_ok(c.max_attempts) &&
                  c.retry_delay >= SupervisorDuration::zero();
  if (!ok) return Err{protocol_error(std::string(kInvalidVisionTiming))};
  return {};
}

Result<void, WorkerError> check_media_limits(const MediaSupervisorLimits& l) {
  const bool ok = lease_and_heartbeat_ok(l.lease, l.heartbeat) &&
                  l.request_deadline > SupervisorDuration::zero() && attempts_ok(l.max_attempts);
  if (!ok) return Err{protocol_error(std::string(kInvalidMediaLimits))};
  return {};
}

}  // namespace corvale::worker
