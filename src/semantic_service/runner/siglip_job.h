// The steps of the semantic embedding stage "vision.siglip" that the stage's
// pass (services/semantic/process_next.h) strings together: the setting
// that switches the stage on, the enqueue, the claim, one job's attempt and
// the failure record.
//
//   siglip_auto_tag_on(storage): the setting "vision.auto_tag" (default
//     false) on a read lease labelled
//     "corvale::semantic::Service::process_next"; false, no lease or a
//     failed task: false;
//   enqueue_siglip_step(storage, digest, cursor): enqueue_siglip_jobs in one
//     write with the 50 ms budget, over the window after `cursor` (moved on
//     only when the write committed); the count is unused;
//   claim_siglip_job(storage, owner, digest, now_ms): claim_job for stage
//     "vision.siglip", kind "image" (video files too), a 300,000 ms lease,
//     on the blocking pool;
//   run_siglip_attempt(service, env, digest, job, claimed_ms): the attempt of
//     a claimed job. env.steps.embed_file(digest, job, service, claimed_ms)
//     runs as a task of its own beside a 10 s heartbeat ticker (the first
//     tick one period after the start); when both are ready at one wake-up,
//     env.embedding_first chooses which is taken first. A tick renews the
//     lease (heartbeat_job, now + 300,000 ms). After a refused heartbeat, on
//     a read lease labelled "src/semantic":
//     "SELECT state='done' AND fencing_token=?2 FROM job WHERE id=?1".
//     True: the attempt waits for the embedding without further heartbeats.
//     False: the embedding is abandoned (its task is cancelled and left
//     behind) and the attempt fails with the heartbeat's lease error. The
//     read failing (a missing row included): the embedding is abandoned and
//     the attempt fails with that read's error (SiglipFailure::LeaseCheck).
//     The embedding's success ends the attempt done; its error fails it;
//   siglip_fail_outcome(job): `failed` from the third attempt on (the claim
//     has counted this one), else `queued`;
//   fail_siglip_job(storage, job, outcome, now_ms): fail_job with
//     "semantic_failed", retry 5,000 ms later; its result is not used.
//
// Every job-store call runs on the blocking pool: they wait for the writer,
// which a runtime thread must never do.
#pragma once  // Map: docs/architecture.md#semantic_service

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "jobs/lease/lease_upkeep.h"
#include "semantic_service/runner/enqueue.h"
#include "semantic_service/runner/steps.h"
#include "semantic_service/runner/ticker.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "worker/semantic_client/semantic_service.h"

namespace corvale::semantic_service {

inline constexpr std::string_view kSiglipStage = "vision.siglip";
inline constexpr std::string_view kSiglipClaimKind = "image";
inline constexpr int64_t kSiglipLeaseMs = 300'000;
inline constexpr std::chrono::seconds kSiglipHeartbeat{10};
inline constexpr std::chrono::milliseconds kSiglipEnqueueBudget{50};
inline constexpr int64_t kSiglipRetryDelayMs = 5'000;
inline constexpr int64_t kSiglipMaxAttempts = 3;
inline constexpr std::string_view kSemanticFailedCode = "semantic_failed";

// What a pass uses of the process; tests replace every piece.
struct PassEnv {
  // Wall time (Unix ms) of every job step; monotonic time of the ticker.
  std::shared_ptr<const Clock> clock;
  std::function<bool()> foreground_active;
  std::function<std::unique_ptr<HeartbeatTicker>(std::chrono::nanoseconds period)>
      heartbeat_ticker;
  // The fair choice when the embedding has ended and a tick is due at once:
  // true takes the embedding's end first.
  std::function<bool()> embedding_first;
  RunnerSteps steps;
  std::string owner;  // "siglip-" + the process id
  // Where the next pass's enqueue window starts; shared by the copies of
  // one environment, so the passes of one service sweep the catalogue.
  std::shared_ptr<SiglipEnqueueCursor> enqueue_cursor = std::make_shared<SiglipEnqueueCursor>();
};

// "siglip-<pid>" of this process.
std::string siglip_owner();

// The process's own: the system clock, the process budget's foreground
// holds, runtime timers, a random coin, the real steps, siglip_owner().
PassEnv process_pass_env();

// How an attempt failed; `text` is the failure's display text.
struct SiglipFailure {
  enum class Kind : uint8_t {
    Embedding,   // the per-file embedding failed
    Heartbeat,   // a heartbeat was refused, not for a lost lease
    LeaseLost,   // a heartbeat found the lease gone and the job not done under it
    LeaseCheck,  // the read after a refused heartbeat failed
  };
  Kind kind = Kind::Embedding;
  std::string text;
};

// None: the job is done.
using SiglipAttemptEnd = std::optional<SiglipFailure>;

asio::awaitable<bool> siglip_auto_tag_on(const storage::Storage& storage);

asio::awaitable<Result<void, storage::StorageError>> enqueue_siglip_step(
    const storage::Storage& storage, std::string digest, SiglipEnqueueCursor& cursor);

asio::awaitable<Result<std::optional<jobs::JobLease>, jobs::JobLeaseError>> claim_siglip_job(
    const storage::Storage& storage, std::string owner, std::string digest, int64_t now_ms);

asio::awaitable<SiglipAttemptEnd> run_siglip_attempt(
    std::shared_ptr<worker::SemanticService> service, const PassEnv& env, std::string digest,
    jobs::JobLease job, int64_t claimed_ms);

jobs::FailOutcome siglip_fail_outcome(const jobs::JobLease& job);

asio::awaitable<void> fail_siglip_job(const storage::Storage& storage, const jobs::JobLease& job,
                                      jobs::FailOutcome outcome, int64_t now_ms);

}  // namespace corvale::semantic_service
