// The semantic analysis service: the one background task of the desktop
// process that turns the catalogue's images and videos into image vectors.
//
// run_semantic_service(host, config_path, vectors_dir, env):
//   1. loads the pack configuration (semantic.json) from `config_path`;
//      without the file (the optional pack is not installed) the cell is
//      marked missing and the task ends with nothing reported; on any other
//      failure it reports "analysis_semantic_config" and ends: the cell
//      stays empty, marked missing, and the search commands answer
//      "search_model_missing" until the program restarts;
//   2. makes the service record over the configuration, `vectors_dir` and
//      the catalogue, and sets the host's cell with it; when the cell is
//      already set the record is dropped and the task ends silently;
//   3. starts the power probe, then runs passes (process_next) forever:
//        done   publish_library_progress;
//        idle   stop_model_process;
//        failed report_analysis_error("analysis_partial_semantic"); the
//               error text itself is dropped;
//      then stops the model process when the memory budget is low or the
//      energy saver is on, and sleeps 5 s with the energy saver on, else
//      1 s. Nothing else wakes it.
// spawn_semantic_service(host, config_path, vectors_dir): starts
// run_semantic_service with process_service_env() as a detached task of the
// runtime and returns at once.
//
// The host is what the service uses of the layers above it; the composition
// root builds it over the desktop state.
#pragma once  // Map: docs/architecture.md#services

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "services/semantic/process_next.h"
#include "semantic_service/service_cell.h"
#include "storage/storage.h"

namespace corvale::services::semantic {

inline constexpr std::string_view kSemanticConfigError = "analysis_semantic_config";
inline constexpr std::string_view kSemanticPartialError = "analysis_partial_semantic";
inline constexpr std::chrono::seconds kServicePause{1};
inline constexpr std::chrono::seconds kServiceSaverPause{5};

struct SemanticServiceHost {
  storage::Storage storage;
  std::shared_ptr<SemanticServiceCell> cell;
  // Advances the library generation and publishes the library progress.
  std::function<void()> publish_library_progress;
  // Sets the progress's analysis_error to `code` and publishes it without
  // advancing the generation.
  std::function<void(std::string_view code)> report_analysis_error;
  // A foreground hold (playback) is active.
  std::function<bool()> foreground_active;
  std::function<bool()> energy_saver_on;
  // The memory budget is 8192 MiB or less.
  std::function<bool()> low_memory_budget;
  // Makes sure the power-state probe thread runs (started once a process).
  std::function<void()> start_power_probe;
};

// The service loop's own pieces besides the pass's; tests replace them.
struct ServiceEnv {
  PassEnv pass;  // its foreground_active is the host's
  NanoSleep sleep;
  std::function<asio::awaitable<void>(worker::SemanticService&)> stop_model_process;
};

// process_pass_env(), runtime timers, worker::stop_model_process.
ServiceEnv process_service_env();

asio::awaitable<void> run_semantic_service(SemanticServiceHost host, std::string config_path,
                                           std::string vectors_dir, ServiceEnv env);

void spawn_semantic_service(SemanticServiceHost host, std::string config_path,
                            std::string vectors_dir);

}  // namespace corvale::services::semantic
