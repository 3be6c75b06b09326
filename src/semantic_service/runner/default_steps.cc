/*
 * Binds the two steps of a pass to this service's embed_file and sync functions through lambdas
 * that capture nothing, so copies of the steps share no state.
 */
#include "semantic_service/embedding/embed_file.h"
#include "semantic_service/index/sync.h"
#include "semantic_service/runner/steps.h"

namespace corvale::semantic_service {

RunnerSteps default_runner_steps() {
  RunnerSteps steps;
  steps.embed_file = [](std::string digest, jobs::JobLease job, worker::SemanticService& service,
                        int64_t claimed_ms) {
    return embed_file(std::move(digest), std::move(job), service, claimed_ms);
  };
  steps.sync = [](worker::SemanticService& service) { return sync(service); };
  return steps;
}

}  // namespace corvale::semantic_service
