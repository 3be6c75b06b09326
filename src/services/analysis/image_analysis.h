// The image tagging task: keeps the "vision.wd14" stage fed and drained.
//
// run_image_analysis(context, env, model): builds the vision supervisor (its
// failure reports "analysis_image_config" and ends the task), then cycles
// until the process ends:
//   1. a budget permit (wait_for_budget: none while media plays);
//   2. one vision pass (services/vision/vision_stage.h);
//   3. the worker is shut down (Shutdown, 2 s, else killed) on a low-memory
//      machine, with the energy saver on, or after an idle pass;
//   4. the permit goes back;
//   5. the report: an error of the pass or a failed job "analysis_partial_image";
//      a blocked job "analysis_image_blocked" unless its fault is
//      FileChanged (jobs::StageFault); a completed job publishes the library
//      progress;
//      anything else nothing;
//   6. a pause of 1 s (5 s with the energy saver).
#pragma once  // Map: docs/architecture.md#services

#include <asio/awaitable.hpp>

#include <string_view>

#include "services/analysis/analysis_env.h"
#include "records/tagger_config.h"

namespace corvale::services {

inline constexpr std::string_view kImageConfigError = "analysis_image_config";
inline constexpr std::string_view kImagePartialError = "analysis_partial_image";
inline constexpr std::string_view kImageBlockedError = "analysis_image_blocked";

asio::awaitable<void> run_image_analysis(AnalysisContext context, AnalysisEnv env,
                                         records::TaggerConfig model);

// One cycle after the build (steps 1 to 5, without the pause): for tests.
asio::awaitable<void> run_image_cycle(const AnalysisContext& context, const AnalysisEnv& env,
                                      VisionDriver& driver);

}  // namespace corvale::services
