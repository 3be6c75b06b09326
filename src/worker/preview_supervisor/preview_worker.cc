#include "worker/preview_supervisor/preview_worker.h"

#include <unistd.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "entry/role.h"
#include "worker/protocol/channel.h"
#include "worker/supervisor/attempt_upkeep.h"

namespace corvale::worker {

namespace {

// The running program's own executable.
Result<std::string, std::string> own_executable() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return Err{std::error_code(errno, std::generic_category()).message()};
  if (static_cast<size_t>(n) >= buf.size()) return Err{std::string("executable path too long")};
  return std::string(buf.data(), static_cast<size_t>(n));
}

// The kind of a channel error as this client names it.
std::string_view kind_name(const WorkerError& error) {
  switch (error.index()) {
    case 0: return "Pipe";
    case 1: return "Json";
    case 2: return "Protocol";
    case 3: return "Exited";
    default: return "Other";
  }
}

std::string duration_text(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  if (d % seconds(1) == nanoseconds::zero()) return std::to_string(duration_cast<seconds>(d).count()) + "s";
  if (d % milliseconds(1) == nanoseconds::zero())
    return std::to_string(duration_cast<milliseconds>(d).count()) + "ms";
  return std::to_string(d.count()) + "ns";
}

// A worker that could not be started, and why.
PreviewFailure start_failure(std::string text) {
  return PreviewFailure{PreviewFailure::Kind::Start, std::move(text)};
}

}  // namespace

std::string describe_preview_failure(const WorkerError& error) {
  return std::string(kind_name(error)) + " (" + to_string(error) + ")";
}

std::string describe_preview_timeout(std::chrono::nanoseconds limit) {
  return "TimedOut (no reply within " + duration_text(limit) + ")";
}

asio::awaitable<Result<PreviewWorker, PreviewFailure>> spawn_preview_worker(
    std::string executable) {
  if (executable.empty()) {
    auto own = own_executable();
    if (!own) co_return Err{start_failure(std::move(own).error())};
    executable = std::move(*own);
  }
  WorkerSpawn spawn{std::move(executable), {std::string(entry::kPreviewWorkerFlag)}};
  spawn.below_normal = true;
  auto start = start_worker_child(std::move(spawn));
  auto child = co_await std::move(start);
  if (!child) {
    const WorkerError& e = child.error();
    // The child layer reports a failed start as a pipe error whose text is
    // the system's reason naming the program.
    if (const auto* pipe = std::get_if<worker_error::Pipe>(&e))
      co_return Err{start_failure(pipe->error.text)};
    co_return Err{start_failure(to_string(e))};
  }
  if (!child->input().is_open()) co_return Err{start_failure("preview stdin")};
  if (!child->output().is_open()) co_return Err{start_failure("preview stdout")};
  co_return PreviewWorker{std::move(*child), false};
}

asio::awaitable<Result<PreviewResponse, WorkerError>> exchange_preview_frames(
    PreviewWorker& worker, const PreviewRequest& request) {
  auto write = write_preview_request(worker.child.input(), request);
  CO_TRY(co_await std::move(write));
  auto read = read_preview_response(worker.child.output());
  CO_TRY(auto reply, co_await std::move(read));
  if (!reply) co_return Err{exited_error(std::string(kPreviewPipeClosed))};
  co_return std::move(*reply);
}

asio::awaitable<Result<PreviewResponse, PreviewFailure>> run_on_slot(
    SlotLock& slot, const PreviewRequest& request, const PreviewPoolOptions& options) {
  using namespace asio::experimental::awaitable_operators;
  std::optional<PreviewWorker>& held = slot.worker();
  // Its last request was abandoned mid-exchange: the reply may still come,
  // so the process cannot serve another request. Dropping it kills its
  // group and reaps it.
  if (held && held->busy) held.reset();
  if (!held) {
    auto start = spawn_preview_worker(options.executable);
    auto started = co_await std::move(start);
    if (!started) co_return Err{std::move(started).error()};
    held.emplace(std::move(*started));
  }

  held->busy = true;
  auto race = exchange_preview_frames(*held, request) ||
              expire_at(deadline_after(options.limits.exchange));
  auto first = co_await std::move(race);
  const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    // Abandoned by the caller: the worker keeps `busy` and is replaced
    // before its next use.
    throw asio::system_error(asio::error::operation_aborted);
  }
  if (first.index() == 1) {
    held.reset();
    co_return Err{PreviewFailure{PreviewFailure::Kind::Lost,
                                 describe_preview_timeout(options.limits.exchange)}};
  }
  auto reply = std::get<0>(std::move(first));
  if (!reply) {
    held.reset();
    co_return Err{
        PreviewFailure{PreviewFailure::Kind::Lost, describe_preview_failure(reply.error())}};
  }
  held->busy = false;
  if (auto* failed = std::get_if<preview_response::Failed>(&*reply))
    co_return Err{PreviewFailure{PreviewFailure::Kind::Refused, std::move(failed->message)}};
  co_return std::move(*reply);
}

}  // namespace corvale::worker
