#include "translation/worker_client/translate_worker.h"

#include <asio/experimental/awaitable_operators.hpp>

#include <utility>

#include "runtime/blocking.h"
#include "translation/engine/translation_server.h"
#include "worker/protocol/channel.h"
#include "worker/supervisor/attempt_upkeep.h"

namespace corvale::translation {

namespace tr = worker::translate_response;
using worker::WorkerError;

namespace {

TranslateWorkerError worker_failure(WorkerError e) {
  return TranslateWorkerError::Worker{std::move(e)};
}

TranslateWorkerError worker_protocol(std::string_view text) {
  return worker_failure(worker::protocol_error(std::string(text)));
}

// The command line of a new worker for `config`, with its priority.
worker::WorkerSpawn worker_command(const TranslateWorkerSlot& slot,
                                   const records::EngineConfig& config) {
  worker::WorkerSpawn spawn{slot.executable, {"--translate-worker"}};
  if (slot.test) spawn.args.emplace_back("--test-worker");
  if (config.quiet)
    spawn.idle = true;
  else if (slot.last_gpu == false)
    spawn.below_normal = true;
  return spawn;
}

// Configure and its answer, within the slot's limit from now.
asio::awaitable<Result<worker::TranslateResponse, TranslateWorkerError>> configure(
    TranslateWorkerSlot& slot, const records::EngineConfig& config) {
  using namespace asio::experimental::awaitable_operators;
  const worker::TranslateRequest request{config};
  auto race = exchange_translate_request(slot, request) ||
              worker::expire_at(worker::deadline_after(slot.limits.configure));
  auto first = co_await std::move(race);
  if (first.index() == 1) co_return Err{TranslateWorkerError(TranslateWorkerError::TimedOut{})};
  auto reply = std::get<0>(std::move(first));
  if (!reply) co_return Err{worker_failure(std::move(reply).error())};
  co_return std::move(*reply);
}

// The slot made ready by `reply`, or the error it stands for.
Result<void, TranslateWorkerError> accept_configure_reply(TranslateWorkerSlot& slot,
                                                          const records::EngineConfig& config,
                                                          const worker::TranslateResponse& reply) {
  if (const auto* failed = std::get_if<tr::Failed>(&reply))
    return Err{TranslateWorkerError(
        TranslateWorkerError::InitializationFailed{failed->code, failed->message,
                                                   init_fault_of(failed->code)})};
  const auto* ready = std::get_if<tr::Ready>(&reply);
  if (ready == nullptr || ready->revision != config.spec.revision)
    return Err{worker_protocol(kUnexpectedConfigureResponse)};
  slot.state = 1;
  slot.revision = ready->revision;
  slot.threads = config.threads;
  slot.quiet = config.quiet;
  slot.gpu = ready->gpu;
  slot.last_gpu = ready->gpu;
  return {};
}

// Writes Shutdown and waits for the exit, within the slot's limits; true
// when the process ended in time.
asio::awaitable<bool> ask_to_exit(const TranslateWorkerLimits& limits, worker::WorkerChild& child) {
  using namespace asio::experimental::awaitable_operators;
  const worker::TranslateRequest shutdown{worker::translate_request::Shutdown{}};
  auto write = worker::write_translate_request(child.input(), shutdown) ||
               worker::expire_at(worker::deadline_after(limits.shutdown_write));
  co_await std::move(write);  // a failed or late write still gets the wait
  auto exit = worker::wait_for_exit(child) ||
              worker::expire_at(worker::deadline_after(limits.exit_wait));
  auto first = co_await std::move(exit);
  co_return first.index() == 0 || child.has_exited();
}

}  // namespace

asio::awaitable<Result<worker::TranslateResponse, WorkerError>> exchange_translate_request(
    TranslateWorkerSlot& slot, const worker::TranslateRequest& request) {
  if (!slot.process) co_return Err{worker::protocol_error(std::string(kWorkerNotStarted))};
  worker::WorkerChild& child = *slot.process;
  auto write = worker::write_translate_request(child.input(), request);
  CO_TRY(co_await std::move(write));
  auto read = worker::read_translate_response(child.output());
  CO_TRY(auto reply, co_await std::move(read));
  if (!reply) co_return Err{worker::exited_error(std::string(kWorkerPipeClosed))};
  co_return std::move(*reply);
}

asio::awaitable<Result<void, TranslateWorkerError>> ensure_translate_worker(
    TranslateWorkerSlot& slot, const records::EngineConfig& config) {
  if (slot.process && slot.state == 1 && slot.revision == config.spec.revision &&
      slot.threads == config.threads && slot.quiet == config.quiet)
    co_return Result<void, TranslateWorkerError>{};
  co_await stop_translate_worker(slot);

  auto start = worker::start_worker_child(worker_command(slot, config));
  auto child = co_await std::move(start);
  // The child layer makes both pipes before the process runs, so a missing
  // standard input or output shows here as a failed start.
  if (!child) co_return Err{worker_failure(std::move(child).error())};
  slot.process.emplace(std::move(*child));
  slot.pack_dir = config.pack_dir;
  ++slot.starts;
  slot.running.publish(true);

  auto exchange = configure(slot, config);
  auto reply = co_await std::move(exchange);
  Result<void, TranslateWorkerError> outcome =
      reply ? accept_configure_reply(slot, config, *reply)
            : Result<void, TranslateWorkerError>(Err{std::move(reply).error()});
  if (!outcome) co_await stop_translate_worker(slot);
  co_return outcome;
}

asio::awaitable<Result<tr::Translated, TranslateWorkerError>> translate_lines(
    TranslateWorkerSlot& slot, std::string target, std::vector<std::string> lines,
    std::vector<std::vector<std::string>> context, records::Hints hints) {
  const size_t sent = lines.size();
  const worker::TranslateRequest request{worker::translate_request::Translate{
      std::move(target), std::move(lines), std::move(context), std::move(hints)}};
  auto exchange = exchange_translate_request(slot, request);
  auto reply = co_await std::move(exchange);
  if (!reply) co_return Err{worker_failure(std::move(reply).error())};
  if (auto* translated = std::get_if<tr::Translated>(&*reply);
      translated != nullptr && translated->lines.size() == sent)
    co_return std::move(*translated);
  if (const auto* failed = std::get_if<tr::Failed>(&*reply))
    co_return Err{TranslateWorkerError(
        TranslateWorkerError::TranslationFailed{failed->code, failed->message})};
  co_return Err{worker_protocol(kUnexpectedTranslateResponse)};
}

asio::awaitable<void> stop_translate_worker(TranslateWorkerSlot& slot) {
  slot.revision.reset();
  slot.state = 0;
  slot.quiet = false;
  slot.gpu = false;
  std::optional<worker::WorkerChild> process = std::move(slot.process);
  slot.process.reset();
  if (process) {
    auto polite = ask_to_exit(slot.limits, *process);
    const bool exited = co_await std::move(polite);
    // Ended in time: only reaped. Otherwise killed with its group and
    // reaped, and a language-model server it left running is ended.
    process.reset();
    if (!exited && slot.pack_dir) {
      auto cleanup = runtime::run_blocking([dir = *slot.pack_dir] {
        kill_stale_translation_server(dir);
        return true;
      });
      try {
        co_await std::move(cleanup);
      } catch (const runtime::BlockingTaskFailed&) {
        // The clean-up's outcome does not matter to the stop.
      }
    }
  }
  slot.running.publish(false);
}

}  // namespace corvale::translation
