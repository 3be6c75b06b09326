// The two steps of a pass that live in other parts of the service, as
// function objects so that tests drive the pass with stand-ins:
//   embed_file  the work of one claimed job (embedding/embed_file.h);
//   sync        one vector outbox sync (index/sync.h).
// default_runner_steps() holds the real ones (default_steps.cc).
#pragma once  // Map: docs/architecture.md#semantic_service

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "worker/semantic_client/semantic_service.h"

namespace corvale::semantic_service {

struct RunnerSteps {
  std::function<asio::awaitable<Result<bool, std::string>>(
      std::string digest, jobs::JobLease job, worker::SemanticService& service,
      int64_t claimed_ms)>
      embed_file;
  std::function<asio::awaitable<Result<void, std::string>>(worker::SemanticService& service)>
      sync;
};

RunnerSteps default_runner_steps();

}  // namespace corvale::semantic_service
