#include "worker/runner/vision_task.h"

namespace corvale::worker {

std::optional<records::WorkerResponse> check_vision_task(const TaggingEngine* engine,
                                                         int64_t task_id,
                                                         std::string_view config_digest) {
  if (engine == nullptr)
    return records::vision::TaskFailed{task_id, "not_configured",
                                       "configure model before running a task"};
  if (engine->processor().config_digest != config_digest)
    return records::vision::TaskFailed{task_id, "config_mismatch",
                                       "request/model config digest mismatch"};
  return std::nullopt;
}

}  // namespace corvale::worker
