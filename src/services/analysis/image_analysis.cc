/*
 * Runs vision passes one after another once the driver could be built. The endless loop in
 * run_image_analysis owns that driver and lends it by reference to each cycle, so a worker left
 * running by one cycle can serve the next.
 */
#include "services/analysis/image_analysis.h"

#include <chrono>
#include <utility>
#include <variant>

#include "jobs/stage/stage_outcome.h"

namespace corvale::services {

namespace vo = jobs::stage_outcome;
using namespace std::chrono_literals;

asio::awaitable<void> run_image_cycle(const AnalysisContext& context, const AnalysisEnv& env,
                                      VisionDriver& driver) {
  resources_budget::BudgetPermit permit = co_await env.wait_for_budget();
  auto pass = co_await driver.run_pass();
  // The ok() test comes first because a failed pass has no outcome to look into; such a pass
  // therefore counts as not idle.
  const bool idle = pass.ok() && std::holds_alternative<vo::Idle>(*pass);
  // The shutdown is awaited while the permit is still held, so the budget goes back only after the
  // worker has been dealt with.
  if (env.low_memory() || env.energy_saver() || idle) co_await driver.shutdown_worker();
  permit.release();

  if (!pass.ok()) {
    context.report_analysis_error(kImagePartialError);
  } else if (std::holds_alternative<vo::Completed>(*pass)) {
    context.publish_library_progress();
  } else if (std::holds_alternative<vo::Failed>(*pass)) {
    context.report_analysis_error(kImagePartialError);
  } else if (const auto* blocked = std::get_if<vo::Blocked>(&*pass)) {
    if (blocked->fault != jobs::StageFault::FileChanged)
      context.report_analysis_error(kImageBlockedError);
  }
}

asio::awaitable<void> run_image_analysis(AnalysisContext context, AnalysisEnv env,
                                         records::TaggerConfig model) {
  auto built = env.build_vision(context.storage, std::move(model));
  if (!built.ok()) {
    context.report_analysis_error(kImageConfigError);
    co_return;
  }
  VisionDriver driver = std::move(built).value();
  for (;;) {
    co_await run_image_cycle(context, env, driver);
    co_await env.sleep(env.energy_saver() ? std::chrono::nanoseconds(5s)
                                          : std::chrono::nanoseconds(1s));
  }
}

}  // namespace corvale::services
