// The answers every image-tagging task gets before its image is looked at:
//
//   no engine configured      TaskFailed {task_id, "not_configured",
//                             "configure model before running a task"}
//   digest is not the engine's configuration digest
//                             TaskFailed {task_id, "config_mismatch",
//                             "request/model config digest mismatch"}
//
// check_vision_task gives that reply, or std::nullopt when the task may run.
// Every run_vision_task starts with it.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <optional>
#include <string_view>

#include "records/worker_response.h"
#include "worker/runner/engines.h"

namespace corvale::worker {

std::optional<records::WorkerResponse> check_vision_task(const TaggingEngine* engine,
                                                         int64_t task_id,
                                                         std::string_view config_digest);

}  // namespace corvale::worker
