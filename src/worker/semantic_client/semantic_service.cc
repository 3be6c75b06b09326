#include "worker/semantic_client/semantic_service.h"

#include <unistd.h>
#include <asio/async_result.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <cerrno>
#include <system_error>
#include <utility>
#include <variant>

#include "resources_budget/awaited_permit.h"
#include "runtime/runtime.h"
#include "semantic/config/semantic_config.h"
#include "worker/protocol/channel.h"
#include "worker/protocol/pipe_end.h"
#include "worker/supervisor/attempt_upkeep.h"

namespace corvale::worker {

namespace {

namespace rb = resources_budget;
namespace sr = semantic_response;
using Vectors = Result<std::vector<float>, std::string>;

// The running program's own executable.
Result<std::string, std::string> own_executable() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return Err{std::error_code(errno, std::generic_category()).message()};
  if (static_cast<size_t>(n) >= buf.size()) return Err{std::string("executable path too long")};
  return std::string(buf.data(), static_cast<size_t>(n));
}

// The system's text of a failed start (it names the program), without the
// channel's prefix.
std::string start_failure_text(const WorkerError& error) {
  if (const auto* pipe = std::get_if<worker_error::Pipe>(&error); pipe && !pipe->error.text.empty())
    return pipe->error.text;
  return to_string(error);
}

// Starts the worker and stores it in `slot` with `in_flight` set; the slot
// stays empty when the start fails.
asio::awaitable<Result<void, std::string>> start_model_process(const SemanticService& service,
                                                               std::optional<ModelProcess>& slot) {
  std::string exe;
  if (service.model_executable && !service.model_executable->empty()) {
    exe = *service.model_executable;
  } else {
    auto own = own_executable();
    if (!own) co_return Err{std::move(own).error()};
    exe = std::move(*own);
  }
  WorkerSpawn spawn{std::move(exe), {"--semantic-worker"}};
  spawn.pipe_error_output = true;
  auto start = start_worker_child(std::move(spawn));
  auto child = co_await std::move(start);
  if (!child) co_return Err{start_failure_text(child.error())};
  // The error output is read from now on, so that the worker never blocks
  // on it; the drain ends by itself when the process is gone.
  if (UniqueFd error_fd = child->take_error_output(); error_fd.valid()) {
    auto executor = co_await asio::this_coro::executor;
    auto error_output = open_pipe_end(executor, std::move(error_fd));
    if (error_output)
      runtime::spawn_detached(drain_model_stderr(std::move(*error_output)), "drain_model_stderr");
  }
  if (!child->input().is_open()) co_return Err{std::string(kWorkerStdin)};
  if (!child->output().is_open()) co_return Err{std::string(kWorkerStdout)};
  slot.emplace(ModelProcess{std::move(*child), true});
  co_return Result<void, std::string>{};
}

// One request written and one reply read; none when the output ended first.
asio::awaitable<Result<std::optional<SemanticResponse>, WorkerError>> exchange(
    ModelProcess& process, const SemanticRequest& request) {
  auto write = write_semantic_request(process.child.input(), request);
  CO_TRY(co_await std::move(write));
  auto read = read_semantic_response(process.child.output());
  co_return co_await std::move(read);
}

// Configure and its answer, within the configuration limit from now.
asio::awaitable<Result<void, std::string>> configure_process(const SemanticService& service,
                                                             ModelProcess& process) {
  using namespace asio::experimental::awaitable_operators;
  const SemanticRequest request{semantic_request::Configure{service.config}};
  const SteadyTime deadline = deadline_after(*service.clock, service.limits.configure);
  auto race = exchange(process, request) || expire_at(service.clock, deadline);
  auto first = co_await std::move(race);
  if (first.index() == 1) co_return Err{std::string(kModelInitTimedOut)};
  auto reply = std::get<0>(std::move(first));
  if (!reply) co_return Err{to_string(reply.error())};
  if (!*reply) co_return Err{std::string(kModelInitFailed)};
  if (std::holds_alternative<sr::Ready>(**reply)) co_return Result<void, std::string>{};
  if (const auto* error = std::get_if<sr::Error>(&**reply)) co_return Err{error->message};
  co_return Err{std::string(kModelInitFailed)};
}

// The twelve label vectors of one reply, each checked and normalised.
Vectors check_label_vectors(std::vector<float> values) {
  if (values.size() != kLabelVectorValues) return Err{std::string(kInvalidLabelVectors)};
  constexpr size_t dim = semantic::kEmbeddingDimension;
  std::vector<float> joined;
  joined.reserve(kLabelVectorValues);
  for (size_t row = 0; row < kSceneLabelCount; ++row) {
    std::vector<float> piece(values.begin() + static_cast<ptrdiff_t>(row * dim),
                             values.begin() + static_cast<ptrdiff_t>((row + 1) * dim));
    std::vector<float> unit = TRY(semantic::check_embedding(std::move(piece)));
    joined.insert(joined.end(), unit.begin(), unit.end());
  }
  return joined;
}

// One request, its reply and the reply's check.
asio::awaitable<Vectors> request_and_check(ModelProcess& process, const SemanticRequest& request) {
  auto talk = exchange(process, request);
  auto reply = co_await std::move(talk);
  if (!reply) co_return Err{to_string(reply.error())};
  if (!*reply || std::holds_alternative<sr::Ready>(**reply))
    co_return Err{std::string(kModelProcessClosed)};
  if (auto* error = std::get_if<sr::Error>(&**reply)) co_return Err{std::move(error->message)};
  std::vector<float> values = std::move(std::get<sr::Vector>(**reply).values);
  if (std::holds_alternative<semantic_request::Labels>(request))
    co_return check_label_vectors(std::move(values));
  co_return semantic::check_embedding(std::move(values));
}

// The request within the request limit from now.
asio::awaitable<Vectors> timed_request(const SemanticService& service, ModelProcess& process,
                                       const SemanticRequest& request) {
  using namespace asio::experimental::awaitable_operators;
  const SteadyTime deadline = deadline_after(*service.clock, service.limits.request);
  auto race = request_and_check(process, request) || expire_at(service.clock, deadline);
  auto first = co_await std::move(race);
  if (first.index() == 1) co_return Err{std::string(kModelRequestTimedOut)};
  co_return std::get<0>(std::move(first));
}

// Everything between taking the lock and ending a one-shot process.
asio::awaitable<Vectors> embed_in_slot(const SemanticService& service,
                                       std::optional<ModelProcess>& slot,
                                       const SemanticRequest& request) {
  if (slot && slot->in_flight) {
    // An earlier exchange failed or was abandoned: its channel state is
    // unknown, so the process is replaced.
    auto end = end_model_process(std::move(*slot));
    slot.reset();
    co_await std::move(end);
  }
  if (!slot) {
    auto start = start_model_process(service, slot);
    CO_TRY(co_await std::move(start));
    auto configure = configure_process(service, *slot);
    CO_TRY(co_await std::move(configure));
    slot->in_flight = false;
  }
  slot->in_flight = true;
  auto step = timed_request(service, *slot, request);
  Vectors outcome = co_await std::move(step);
  if (outcome) slot->in_flight = false;
  co_return outcome;
}

}  // namespace

asio::awaitable<Result<std::vector<float>, std::string>> embed(SemanticService& service,
                                                               SemanticRequest request) {
  auto budget = rb::acquire_budget_permit_awaited(*service.budget);
  rb::BudgetPermit permit = co_await std::move(budget);
  auto locking = service.model_slot.lock.acquire();
  runtime::SemaphorePermit lock = co_await std::move(locking);
  // Declared after the lock: when the caller stops waiting, the one-shot
  // process is dropped (killed and reaped) before the lock and the permit
  // go back.
  std::optional<ModelProcess> own;
  const bool one_shot = service.budget->low_memory_mode();
  std::optional<ModelProcess>& slot = one_shot ? own : service.model_slot.process;
  auto step = embed_in_slot(service, slot, request);
  Vectors outcome = co_await std::move(step);
  if (own) {
    auto end = end_model_process(std::move(*own));
    own.reset();
    co_await std::move(end);
  }
  lock.release();
  permit.release();
  co_return outcome;
}

asio::awaitable<void> stop_model_process(SemanticService& service) {
  auto locking = service.model_slot.lock.acquire();
  runtime::SemaphorePermit lock = co_await std::move(locking);
  std::optional<ModelProcess> process = std::move(service.model_slot.process);
  service.model_slot.process.reset();
  if (process) {
    auto end = end_model_process(std::move(*process));
    process.reset();
    co_await std::move(end);
  }
}

}  // namespace corvale::worker
