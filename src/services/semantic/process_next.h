// One pass of the semantic analysis service on the stage runner
// (services/stage/stage_pass.h): checks that automatic image analysis is
// wanted and allowed now, tops up the "vision.siglip" queue, leases at most
// one job and runs it to its end while keeping the lease alive, or, with no
// job, brings the vector table one batch closer. The steps are the semantic
// service's (semantic_service/runner/siglip_job.h); this assembles them.
//
// process_next(service, env), in order:
//   1. a foreground hold (env.foreground_active): idle;
//   2. siglip_auto_tag_on false: idle, nothing reported;
//   3. the configuration digest of the service's Config;
//   4. the runner's prepare: enqueue_siglip_step over env.enqueue_cursor;
//      its error fails the pass with the storage error's text;
//   5. the runner's claim: claim_siglip_job under env.owner, now from
//      env.clock; its error fails the pass with the lease error's text;
//   6. no job: one vector outbox sync (env.steps.sync): idle, or failed with
//      its text;
//   7. a job: the runner's attempt is run_siglip_attempt. Done: done. A
//      failed lease check: the pass fails with its text and the job is left
//      to its lease's expiry. A lost lease: the pass fails with the lease
//      error's text and nothing is written (the job store would refuse it).
//      Any other failure is recorded (fail_siglip_job with
//      siglip_fail_outcome, whose own answer is not used) and the pass fails
//      with the attempt's text.
// Nothing is held between passes and no step is made again after it ran
// past its budget. The pass takes no budget permit itself. It runs on one
// strand (the service task's), never beside itself; the embedding's task
// shares it.
#pragma once  // Map: docs/architecture.md#services

#include <asio/awaitable.hpp>

#include <memory>
#include <string>

#include "semantic_service/runner/siglip_job.h"
#include "worker/semantic_client/semantic_service.h"

namespace corvale::services::semantic {

// The semantic service's steps and records (semantic_service/), which this
// stage is made of, named here without their prefix.
using namespace ::corvale::semantic_service;

struct PassOutcome {
  enum class Kind { Done, Idle, Failed };
  Kind kind = Kind::Idle;
  std::string error;  // the text of a failed pass

  static PassOutcome done() { return {Kind::Done, {}}; }
  static PassOutcome idle() { return {Kind::Idle, {}}; }
  static PassOutcome failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  friend bool operator==(const PassOutcome&, const PassOutcome&) = default;
};

asio::awaitable<PassOutcome> process_next(std::shared_ptr<worker::SemanticService> service,
                                          const PassEnv& env);

}  // namespace corvale::services::semantic
