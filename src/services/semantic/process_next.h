// One pass of the semantic analysis service: checks that automatic image
// analysis is wanted and allowed now, tops up the "vision.siglip" queue,
// leases at most one job and runs it to its end while keeping the lease
// alive, or, with no job, brings the vector table one batch closer.
//
// process_next(service, env), in order:
//   1. a foreground hold (env.foreground_active): idle;
//   2. the setting "vision.auto_tag" (default false) on a read lease labelled
//      "corvale::semantic::Service::process_next": false, no lease or a
//      failed task: idle, nothing reported;
//   3. the configuration digest of the service's Config;
//   4. enqueue_siglip_jobs in one write with the 50 ms budget, over the
//      window after env.enqueue_cursor (moved on only when the write
//      committed); its error fails the pass with the storage error's text
//      (the count is unused);
//   5. claim_job: stage "vision.siglip", kind "image" (video files too),
//      owner env.owner, now from env.clock, a 300,000 ms lease; its error
//      fails the pass with the lease error's text;
//   6. no job: one vector outbox sync (env.steps.sync): idle, or failed with
//      its text;
//   7. a job: env.steps.embed_file(digest, job, service, claim time) runs as
//      a task of its own beside a 10 s heartbeat ticker (the first tick one
//      period after the start); when both are ready at one wake-up,
//      env.embedding_first chooses which is taken first. A tick renews the
//      lease (heartbeat_job, now + 300,000 ms). The embedding's success is
//      done; its error goes to step 9;
//   8. after a refused heartbeat, on a read lease labelled "src/semantic":
//      "SELECT state='done' AND fencing_token=?2 FROM job WHERE id=?1".
//      True: wait for the embedding without further heartbeats. False: the
//      embedding is abandoned (its task is cancelled and left behind) and
//      the heartbeat's lease error text goes to step 9. The read failing (a
//      missing row included): the embedding is abandoned, the pass fails
//      with that text and the job is left to its lease's expiry;
//   9. fail_job: "semantic_failed", retry 5,000 ms later, `failed` from the
//      third attempt on (the claim has counted this one), else `queued`; its
//      result is ignored; the pass fails with the attempt's text.
// The pass takes no budget permit itself. It runs on one strand (the
// service task's), never beside itself; the embedding's task shares it.
#pragma once  // Map: docs/architecture.md#semantic_service

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "semantic_service/runner/enqueue.h"
#include "semantic_service/runner/steps.h"
#include "semantic_service/runner/ticker.h"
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

struct PassOutcome {
  enum class Kind { Done, Idle, Failed };
  Kind kind = Kind::Idle;
  std::string error;  // the text of a failed pass

  static PassOutcome done() { return {Kind::Done, {}}; }
  static PassOutcome idle() { return {Kind::Idle, {}}; }
  static PassOutcome failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  friend bool operator==(const PassOutcome&, const PassOutcome&) = default;
};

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

asio::awaitable<PassOutcome> process_next(std::shared_ptr<worker::SemanticService> service,
                                          const PassEnv& env);

}  // namespace corvale::semantic_service
