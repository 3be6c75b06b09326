/*
 * Loads the configuration once, then runs a pass, acts on its outcome and pauses, over and over in
 * one coroutine, so that two passes never overlap. The service record is shared with the host's
 * cell; the loop keeps its own reference, which lets after_pass borrow the record across its
 * awaits. The loop has no exit of its own: only the steps before it return.
 */
#include "services/semantic/service_task.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "runtime/blocking.h"
#include "runtime/runtime.h"
#include "semantic/config/semantic_config.h"

namespace corvale::services::semantic {

namespace {

// A BlockingTaskFailed becomes an error text, so the caller has a single failure to check. The
// await stays inside the try because the exception comes out there.
asio::awaitable<Result<records::semantic::Config, std::string>> load_config(std::string path) {
  auto read = [path] { return ::corvale::semantic::load_semantic_config(path); };
  try {
    auto call = runtime::run_blocking(std::move(read));
    co_return co_await std::move(call);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{std::string(e.what())};
  }
}

// Acts on one pass's outcome and decides whether the model process may stay.
asio::awaitable<void> after_pass(const PassOutcome& outcome, worker::SemanticService& service,
                                 const SemanticServiceHost& host, const ServiceEnv& env) {
  switch (outcome.kind) {
    case PassOutcome::Kind::Done:
      host.publish_library_progress();
      break;
    case PassOutcome::Kind::Idle: {
      auto stop = env.stop_model_process(service);
      co_await std::move(stop);
      break;
    }
    case PassOutcome::Kind::Failed:
      host.report_analysis_error(kSemanticPartialError);
      break;
  }
  // Checked after every outcome, so an idle pass with either condition true asks for the stop
  // twice in a row.
  if (host.low_memory_budget() || host.energy_saver_on()) {
    auto stop = env.stop_model_process(service);
    co_await std::move(stop);
  }
}

}  // namespace

ServiceEnv process_service_env() {
  ServiceEnv env;
  env.pass = process_pass_env();
  env.sleep = runtime::sleep_for;
  env.stop_model_process = [](worker::SemanticService& service) {
    return worker::stop_model_process(service);
  };
  return env;
}

asio::awaitable<void> run_semantic_service(SemanticServiceHost host, std::string config_path,
                                           std::string vectors_dir, ServiceEnv env) {
  // No configuration file: the optional scene-search pack is not installed.
  // That is no failure to report; the search commands say a pack is needed.
  std::error_code absent;
  // Only a check that succeeds and finds no file ends here; when the check itself fails, the load
  // is still tried and its failure is reported.
  if (!std::filesystem::exists(config_path, absent) && !absent) {
    if (host.cell) host.cell->mark_missing();
    co_return;
  }
  auto load = load_config(std::move(config_path));
  auto config = co_await std::move(load);
  if (!config.ok()) {
    host.report_analysis_error(kSemanticConfigError);
    if (host.cell) host.cell->mark_missing();
    co_return;
  }
  auto service = std::make_shared<worker::SemanticService>(std::move(config).value(),
                                                           std::move(vectors_dir), host.storage);
  // A host without a cell also ends here, before the power probe starts.
  if (!host.cell || !host.cell->set(service)) co_return;

  // Overwrites any check already in env.
  env.pass.foreground_active = host.foreground_active;
  host.start_power_probe();
  for (;;) {
    auto pass = process_next(service, env.pass);
    const PassOutcome outcome = co_await std::move(pass);
    auto acted = after_pass(outcome, *service, host, env);
    co_await std::move(acted);
    // Chosen afresh each round: an energy saver switched on during a 1 s pause lengthens only the
    // next one.
    const std::chrono::nanoseconds pause =
        host.energy_saver_on() ? std::chrono::nanoseconds(kServiceSaverPause)
                               : std::chrono::nanoseconds(kServicePause);
    auto nap = env.sleep(pause);
    co_await std::move(nap);
  }
}

void spawn_semantic_service(SemanticServiceHost host, std::string config_path,
                            std::string vectors_dir) {
  runtime::spawn_detached(run_semantic_service(std::move(host), std::move(config_path),
                                               std::move(vectors_dir), process_service_env()),
                          "semantic service");
}

}  // namespace corvale::services::semantic
